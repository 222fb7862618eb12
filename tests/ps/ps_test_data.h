// SPDX-License-Identifier: BSD-2-Clause
// Test helper: the parametric-stereo tables read straight from the committed
// JSON (tools/data/sbr_tables.json), and a writer of ps_data built on
// their code strings, so that the reader is checked against the table data
// and not against its own decoding trees.
#ifndef AACD_TEST_PS_DATA_H
#define AACD_TEST_PS_DATA_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bit_writer.h"

namespace pstest {

inline const std::string &tablesText() {
    static const std::string text = [] {
        std::ifstream f(AACD_SOURCE_DIR "/tools/data/sbr_tables.json");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }();
    return text;
}

// The text of the table object called name (from its name to the next table's).
inline std::string tableText(const std::string &name) {
    const std::string &t = tablesText();
    const size_t p = t.find("\"name\": \"" + name + "\"");
    if (p == std::string::npos) return {};
    const size_t q = t.find("{\"name\":", p + 1);
    return t.substr(p, q == std::string::npos ? std::string::npos : q - p);
}

// value -> code string of a Huffman table.
inline std::map<int, std::string> codes(const std::string &name) {
    std::map<int, std::string> out;
    const std::string t = tableText(name);
    size_t p = 0;
    while ((p = t.find("{\"value\": ", p)) != std::string::npos) {
        p += 10;
        const int v = std::atoi(t.c_str() + p);
        const size_t b = t.find("\"bits\": \"", p) + 9;
        out[v] = t.substr(b, t.find('"', b) - b);
        p = b;
    }
    return out;
}

// The "values" list of a value table.
inline std::vector<double> values(const std::string &name) {
    std::vector<double> out;
    const std::string t = tableText(name);
    size_t p = t.find("\"values\": [");
    if (p == std::string::npos) return out;
    p += 11;
    const size_t end = t.find(']', p);
    while (p < end) {
        char *stop = nullptr;
        const double v = std::strtod(t.c_str() + p, &stop);
        if (stop == t.c_str() + p) break;
        out.push_back(v);
        p = static_cast<size_t>(stop - t.c_str());
        while (p < end && (t[p] == ',' || t[p] == ' ' || t[p] == '\n')) ++p;
    }
    return out;
}

// A named field's value (number or first number of a list) of ps_small_constants.
inline std::vector<double> constant(const std::string &field) {
    const std::string t = tableText("ps_small_constants");
    size_t p = t.find("\"" + field + "\": {\"value\": ");
    std::vector<double> out;
    if (p == std::string::npos) return out;
    p = t.find("\"value\": ", p) + 9;
    const bool list = t[p] == '[';
    if (list) ++p;
    for (;;) {
        char *stop = nullptr;
        out.push_back(std::strtod(t.c_str() + p, &stop));
        p = static_cast<size_t>(stop - t.c_str());
        if (!list || t[p] == ']') break;
        p += 2;
    }
    return out;
}

inline void putCode(BitWriter &w, const std::string &bits) {
    for (char c : bits) w.put(c == '1', 1);
}

// What one ps_data says, for the writer.
struct PsData {
    bool header = true;
    int enableIid = 1, iidMode = 1, enableIcc = 1, iccMode = 1, enableExt = 0;
    int frameClass = 0, numEnvIdx = 1;
    std::vector<int> borders;                      // frame class 1
    std::vector<std::vector<int>> iid, icc;        // per envelope, the absolute values to send
    std::vector<int> iidDt, iccDt;                 // per envelope: 1 coded along time (from *Prev)
    std::vector<int> iidPrev, iccPrev;             // what time coding refers to in envelope 0
    bool ipdOpd = false;                           // send an IPD/OPD extension (all deltas 0, along frequency)
    int extraExtId = -1;                           // send an extension of this id with one byte of payload
};

inline int numEnv(const PsData &d) {
    static const int fixedEnv[4] = {0, 1, 2, 4};
    return d.frameClass ? d.numEnvIdx + 1 : fixedEnv[d.numEnvIdx];
}

inline void putEnvelope(BitWriter &w, const std::vector<int> &v, const std::vector<int> &prev, bool dt,
                        const std::map<int, std::string> &freq, const std::map<int, std::string> &time) {
    w.put(dt, 1);
    for (size_t b = 0; b < v.size(); ++b) {
        const int delta = dt ? v[b] - prev[b] : v[b] - (b ? v[b - 1] : 0);
        putCode(w, (dt ? time : freq).at(delta));
    }
}

// Writes ps_data; returns its length in bits.
inline size_t writePsData(BitWriter &w, const PsData &d) {
    const size_t start = w.bits();
    w.put(d.header, 1);
    if (d.header) {
        w.put(d.enableIid, 1);
        if (d.enableIid) w.put(d.iidMode, 3);
        w.put(d.enableIcc, 1);
        if (d.enableIcc) w.put(d.iccMode, 3);
        w.put(d.enableExt, 1);
    }
    w.put(d.frameClass, 1);
    w.put(d.numEnvIdx, 2);
    const int env = numEnv(d);
    if (d.frameClass)
        for (int e = 0; e < env; ++e) w.put(d.borders[e], 5);
    const bool fine = d.iidMode >= 3;
    const auto iidF = codes(fine ? "ps_iid_fine_freq" : "ps_iid_default_freq");
    const auto iidT = codes(fine ? "ps_iid_fine_time" : "ps_iid_default_time");
    const auto iccF = codes("ps_icc_freq"), iccT = codes("ps_icc_time");
    if (d.enableIid)
        for (int e = 0; e < env; ++e)
            putEnvelope(w, d.iid[e], e ? d.iid[e - 1] : d.iidPrev, d.iidDt.empty() ? false : d.iidDt[e], iidF, iidT);
    if (d.enableIcc)
        for (int e = 0; e < env; ++e)
            putEnvelope(w, d.icc[e], e ? d.icc[e - 1] : d.iccPrev, d.iccDt.empty() ? false : d.iccDt[e], iccF, iccT);
    if (d.enableExt) {
        BitWriter ext;
        if (d.ipdOpd) {
            static const int ipdBands[3] = {5, 11, 17};
            const auto ipd = codes("ps_ipd_freq"), opd = codes("ps_opd_freq");
            ext.put(0, 2).put(1, 1);
            for (int e = 0; e < env; ++e) {
                ext.put(0, 1);
                for (int b = 0; b < ipdBands[d.iidMode % 3]; ++b) putCode(ext, ipd.at(0));
                ext.put(0, 1);
                for (int b = 0; b < ipdBands[d.iidMode % 3]; ++b) putCode(ext, opd.at(0));
            }
            ext.put(0, 1);  // reserved_ps
        }
        if (d.extraExtId >= 0) ext.put(d.extraExtId, 2).put(0xA5, 8);
        const size_t bytes = (ext.bits() + 7) / 8;
        if (bytes >= 15) {
            w.put(15, 4).put(static_cast<uint32_t>(bytes - 15), 8);
        } else {
            w.put(static_cast<uint32_t>(bytes), 4);
        }
        const auto b = ext.bytes(0);
        for (size_t i = 0; i < ext.bits(); ++i) w.put((b[i / 8] >> (7 - i % 8)) & 1, 1);
        w.put(0, static_cast<int>(bytes * 8 - ext.bits()));
    }
    return w.bits() - start;
}

} // namespace pstest

#endif
