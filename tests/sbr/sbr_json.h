// SPDX-License-Identifier: BSD-2-Clause
// Test helper: reads tools/data/sbr_tables.json (a small JSON reader: objects,
// arrays, strings, numbers) so that tests compare the generated C++ tables
// with the data itself.
#ifndef AACD_TEST_SBR_JSON_H
#define AACD_TEST_SBR_JSON_H

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sbrjson {

// Parses JSON text into a tree of Value nodes and serves the tables in it by name. Parser descends
// recursively, one value() call per node, with p_ as the shared read position; tables() runs it on
// the first call and keeps the result for the rest of the program. Bad syntax and missing names
// throw, so a test cannot go on with an empty default.
struct Value {
    enum Kind { kNull, kNumber, kString, kArray, kObject } kind = kNull;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> fields;

    // Unlike std::map's own operator[], a missing key throws rather than adding an entry; so does
    // any key on a node that is not an object.
    const Value &operator[](const std::string &k) const {
        auto it = fields.find(k);
        if (it == fields.end()) throw std::runtime_error("no field " + k);
        return it->second;
    }
    const Value &operator[](size_t i) const { return items.at(i); }
    bool has(const std::string &k) const { return fields.count(k) != 0; }
    // Numbers, strings and null have no fields, so they give 0.
    size_t size() const { return kind == kArray ? items.size() : fields.size(); }
};

class Parser {
public:
    explicit Parser(const std::string &s) : s_(s) {}
    // Anything but white space after the first value is an error.
    Value parse() {
        Value v = value();
        space();
        if (p_ != s_.size()) fail();
        return v;
    }

private:
    [[noreturn]] void fail() { throw std::runtime_error("bad JSON at " + std::to_string(p_)); }
    void space() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
    }
    // Skips white space even when c does not follow, so p_ can move on a false result.
    bool eat(char c) {
        space();
        if (p_ < s_.size() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    // A backslash keeps the character after it, so an escaped quote does not end the string.
    std::string str() {
        if (!eat('"')) fail();
        std::string out;
        while (p_ < s_.size() && s_[p_] != '"') {
            if (s_[p_] == '\\') {
                ++p_;
                if (p_ >= s_.size()) fail();
                if (s_[p_] == 'u') p_ += 4;  // not needed by the data: dropped
                else out += s_[p_];
            } else {
                out += s_[p_];
            }
            ++p_;
        }
        if (p_ >= s_.size()) fail();
        ++p_;
        return out;
    }
    Value value() {
        space();
        if (p_ >= s_.size()) fail();
        Value v;
        const char c = s_[p_];
        if (c == '{') {
            ++p_;
            v.kind = Value::kObject;
            // An empty object has to leave here, since the loop below demands a key.
            if (eat('}')) return v;
            do {
                std::string k = str();
                if (!eat(':')) fail();
                v.fields[k] = value();
            } while (eat(','));
            if (!eat('}')) fail();
        } else if (c == '[') {
            ++p_;
            v.kind = Value::kArray;
            if (eat(']')) return v;
            do v.items.push_back(value());
            while (eat(','));
            if (!eat(']')) fail();
        } else if (c == '"') {
            v.kind = Value::kString;
            v.text = str();
        } else if (s_.compare(p_, 4, "null") == 0) {
            // kind keeps its default, kNull.
            p_ += 4;
        } else if (s_.compare(p_, 4, "true") == 0 || s_.compare(p_, 5, "false") == 0) {
            // Booleans become the numbers 1 and 0.
            v.kind = Value::kNumber;
            v.number = s_[p_] == 't';
            p_ += s_[p_] == 't' ? 4 : 5;
        } else {
            char *end = nullptr;
            v.kind = Value::kNumber;
            v.number = std::strtod(s_.c_str() + p_, &end);
            // strtod leaves end at the start when it finds no number, which also catches stray
            // characters.
            if (end == s_.c_str() + p_) fail();
            p_ = static_cast<size_t>(end - s_.c_str());
        }
        return v;
    }
    // Only a reference: the text must outlive the Parser.
    const std::string &s_;
    size_t p_ = 0;
};

// The tables of tools/data/sbr_tables.json by name.
inline const std::map<std::string, Value> &tables() {
    // Built once; if loading throws, the next call tries again. A file that cannot be opened gives
    // empty text, which the parser refuses at position 0.
    static const std::map<std::string, Value> byName = [] {
        std::ifstream f(AACD_SOURCE_DIR "/tools/data/sbr_tables.json");
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string text = ss.str();
        const Value root = Parser(text).parse();
        std::map<std::string, Value> m;
        // The nodes are copied, as root ends with this lambda; of two tables with the same name
        // the later one stays.
        for (const Value &t : root["tables"].items) m[t["name"].text] = t;
        return m;
    }();
    return byName;
}

// The reference points into the static map, so callers may keep it.
inline const Value &table(const std::string &name) {
    auto it = tables().find(name);
    if (it == tables().end()) throw std::runtime_error("no table " + name);
    return it->second;
}

} // namespace sbrjson

#endif
