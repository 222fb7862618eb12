// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/audio_config.h"

#include <algorithm>

#include "host/input/adif.h"
#include "host/input/adts.h"
#include "host/input/bit_source.h"

namespace host {

namespace {

// Reads an AudioSpecificConfig bit by bit into a plain record, then judges that record and
// converts it for the decoder. The parser fails on empty, truncated or invalid input, but a
// well-formed configuration the decoder cannot take still parses, so checkDecodable has to be
// asked before the header from fillStreamHeader is used. The reading helpers advance one shared
// BitSource and so must run in bitstream order; they leave most overrun checks to the parser,
// which tests after each group of fields.
constexpr int kObjectTypeEscape = 31;
constexpr int kEscapeBase = 32;
constexpr int kLastDecoderIndex = 11;     // 8000 Hz; index 12 (7350 Hz) has no tables
constexpr int kLastTableIndex = 12;
constexpr int kMaxDecoderChannelConfig = 6;
constexpr uint32_t kSbrSyncExtension = 0x2B7;
constexpr uint32_t kPsSyncExtension = 0x548;

// Lower bounds of the frequency ranges that an explicit frequency maps to
// the table rate of index 0, 1, ... 10; below the last one it maps to index
// 11. The bounds sit half-way between neighbouring rates on a logarithmic
// scale, the mapping AAC decoders apply.
constexpr uint32_t kRangeFloor[kLastDecoderIndex] = {92017, 75132, 55426, 46009, 37566, 27713,
                                                     23004, 18783, 13856, 11502, 9391};

// The floors fall from index to index, so the first one reached is the right range: 44000 Hz
// misses 46009 but reaches 37566 and gives index 4. Anything below 9391 Hz gives 11, so the result
// is an index the decoder has tables for.
int nearestDecoderIndex(uint32_t frequency) {
    for (int i = 0; i < kLastDecoderIndex; ++i)
        if (frequency >= kRangeFloor[i]) return i;
    return kLastDecoderIndex;
}

// Five bits, or eleven with the escape: 31 followed by 7 gives 32 + 7 = 39.
int readObjectType(BitSource &bs) {
    const int t = static_cast<int>(bs.get(5));
    return t == kObjectTypeEscape ? kEscapeBase + static_cast<int>(bs.get(6)) : t;
}

// A sampling frequency index and, for the explicit index, the 24-bit frequency.
uint32_t readFrequency(BitSource &bs, int &index) {
    index = static_cast<int>(bs.get(4));
    if (index == kExplicitFrequencyIndex) return bs.get(24);
    return static_cast<uint32_t>(samplingRateOfIndex(index));
}

// Object types whose configuration is a GASpecificConfig.
bool hasGaConfig(int t) {
    switch (t) {
    case 1: case 2: case 3: case 4: case 6: case 7:
    case 17: case 19: case 20: case 21: case 22: case 23:
        return true;
    default:
        return false;
    }
}

// Needs channelConfig and coreObjectType already set, since both decide which fields are present.
// Fields the host has no use for are still skipped at their exact width, because the search for
// the sync extension starts at the bit where this ends.
void readGaConfig(BitSource &bs, AudioSpecificConfig &asc) {
    asc.frameLength960 = bs.get(1) != 0;
    asc.dependsOnCoreCoder = bs.get(1) != 0;
    if (asc.dependsOnCoreCoder) bs.skip(14);  // coreCoderDelay
    const bool extensionFlag = bs.get(1) != 0;
    if (asc.channelConfig == 0) {
        asc.hasProgramConfig = true;
        readProgramConfig(bs, asc.programConfig);
    }
    const int t = asc.coreObjectType;
    if (t == 6 || t == 20) bs.skip(3);  // layerNr
    if (extensionFlag) {
        if (t == 22) bs.skip(5 + 11);   // numOfSubFrame, layer_length
        if (t == 17 || t == 19 || t == 20 || t == 23) bs.skip(3);  // resilience flags
        bs.skip(1);                      // extensionFlag3
    }
}

// The backward-compatible signalling of SBR and PS after the core's config.
void readSyncExtension(BitSource &bs, size_t sizeBits, AudioSpecificConfig &asc) {
    // The 16 bits are the 11-bit sync word plus the 5-bit object type. On a mismatch the sync
    // word's bits are already consumed, so the caller has to remember where the core configuration
    // ended.
    if (sizeBits < bs.bitPos() + 16 || bs.get(11) != kSbrSyncExtension) return;
    if (readObjectType(bs) != kObjectSbr) return;
    if (bs.get(1) == 0) return;
    int index = 0;
    const uint32_t rate = readFrequency(bs, index);
    // Nothing is stored in asc before this test, so an extension cut short counts as absent
    // instead of failing the whole parse.
    if (bs.overrun()) return;
    asc.sbrSignalled = true;
    asc.extensionSamplingFrequency = rate;
    // Twelve bits are the sync word and its one flag bit. PS is looked for only after SBR was
    // found, so psSignalled implies sbrSignalled.
    if (sizeBits >= bs.bitPos() + 12 && bs.get(11) == kPsSyncExtension && bs.get(1) != 0 && !bs.overrun())
        asc.psSignalled = true;
}

} // namespace

bool parseAudioSpecificConfig(const uint8_t *data, size_t size, AudioSpecificConfig &asc, std::string &error) {
    size_t bits = 0;
    return parseAudioSpecificConfigAt(data, size, 0, 8 * size, asc, bits, error);
}

bool parseAudioSpecificConfigAt(const uint8_t *data, size_t size, size_t firstBit, size_t endBit,
                                AudioSpecificConfig &asc, size_t &bitsUsed, std::string &error) {
    asc = AudioSpecificConfig{};
    bitsUsed = 0;
    endBit = std::min(endBit, 8 * size);
    if (data == nullptr || firstBit >= endBit) {
        error = "empty AudioSpecificConfig";
        return false;
    }
    // Rounded up to whole bytes: an endBit of 20 gives 3 bytes. BitSource then notices only reads
    // past bit 24, which is why the checks below also compare bitPos() with endBit.
    size = (endBit + 7) / 8;
    BitSource bs(data, size);
    bs.skip(firstBit);
    asc.objectType = readObjectType(bs);
    asc.coreObjectType = asc.objectType;
    asc.samplingFrequency = readFrequency(bs, asc.samplingFrequencyIndex);
    asc.channelConfig = static_cast<int>(bs.get(4));
    // samplingFrequency keeps the core's rate read above; the second rate goes to
    // extensionSamplingFrequency. coreObjectType has to be replaced before readGaConfig, which
    // chooses its fields by it.
    if (asc.objectType == kObjectSbr || asc.objectType == kObjectPs) {
        // Hierarchical signalling: the output rate of SBR, then the core's type.
        asc.sbrSignalled = true;
        asc.psSignalled = asc.objectType == kObjectPs;
        int index = 0;
        asc.extensionSamplingFrequency = readFrequency(bs, index);
        asc.coreObjectType = readObjectType(bs);
        if (asc.coreObjectType == 22) bs.skip(4);  // extensionChannelConfiguration
    }
    if (bs.overrun() || bs.bitPos() > endBit) {
        error = "truncated AudioSpecificConfig (" + std::to_string(size) + " bytes)";
        return false;
    }
    // Rejects 13 and 14. Index 12 passes here and is turned down by checkDecodable.
    if (asc.samplingFrequencyIndex > kLastTableIndex && asc.samplingFrequencyIndex != kExplicitFrequencyIndex) {
        error = "reserved sampling frequency index " + std::to_string(asc.samplingFrequencyIndex) +
                " in the AudioSpecificConfig";
        return false;
    }
    if (asc.samplingFrequency == 0) {
        error = "explicit sampling frequency 0 in the AudioSpecificConfig";
        return false;
    }
    // An explicit 44100 Hz maps to index 4 with rateMapped false; 44000 Hz maps to the same index
    // with rateMapped true.
    if (asc.samplingFrequencyIndex == kExplicitFrequencyIndex) {
        asc.decoderSamplingIndex = nearestDecoderIndex(asc.samplingFrequency);
        asc.rateMapped = static_cast<uint32_t>(samplingRateOfIndex(asc.decoderSamplingIndex)) != asc.samplingFrequency;
    } else {
        asc.decoderSamplingIndex = asc.samplingFrequencyIndex;
    }
    // Success here does not mean decodable: AAC LC has a GASpecificConfig, so checkDecodable
    // refuses whatever returns at this point.
    if (!hasGaConfig(asc.coreObjectType)) {
        bitsUsed = bs.bitPos() - firstBit;
        return true;  // nothing more that this host reads
    }
    readGaConfig(bs, asc);
    if (bs.overrun() || bs.bitPos() > endBit) {
        error = std::string("truncated AudioSpecificConfig (") + std::to_string(size) + " bytes): the " +
                (asc.hasProgramConfig ? "program config" : "GASpecificConfig") + " runs past its end";
        return false;
    }
    // The decoder runs at the configuration's rate, whatever the PCE says.
    if (asc.hasProgramConfig) asc.programConfig.samplingFrequencyIndex = asc.decoderSamplingIndex;
    // The extension is looked for in the bits after the core's configuration;
    // those belong to it only if it is there.
    const size_t coreEnd = bs.bitPos();
    // Taken before the search, because readSyncExtension sets the same sbrSignalled flag.
    const bool hierarchical = asc.sbrSignalled;
    if (!hierarchical) readSyncExtension(bs, endBit, asc);
    // A mono AAC LC configuration takes 5 + 4 + 4 + 3 = 16 bits. Without an extension the result
    // stays 16 although the search may have read further; an SBR extension with a table rate adds
    // 11 + 5 + 1 + 4 = 21 and gives 37.
    bitsUsed = (hierarchical || !asc.sbrSignalled ? coreEnd : bs.bitPos()) - firstBit;
    return true;
}

bool checkDecodable(const AudioSpecificConfig &asc, std::string &error) {
    // The object type is tested first because the GASpecificConfig fields below keep their
    // defaults for types that have none.
    if (asc.coreObjectType != kObjectAacLc) {
        error = "unsupported audio object type " + std::to_string(asc.coreObjectType) + " (" +
                objectTypeName(asc.coreObjectType) + "): only AAC LC (2) is decoded";
        return false;
    }
    if (asc.frameLength960) {
        error = "unsupported frame length of 960 samples (only 1024)";
        return false;
    }
    if (asc.dependsOnCoreCoder) {
        error = "unsupported AAC LC layer on a core coder";
        return false;
    }
    if (asc.decoderSamplingIndex > kLastDecoderIndex) {
        error = "unsupported sampling frequency " + std::to_string(asc.samplingFrequency) + " Hz (index " +
                std::to_string(asc.decoderSamplingIndex) + ")";
        return false;
    }
    if (asc.channelConfig > kMaxDecoderChannelConfig) {
        error = "unsupported channel configuration " + std::to_string(asc.channelConfig) +
                " (the decoder has at most 6 channels, configurations 0..6)";
        return false;
    }
    if (asc.hasProgramConfig && !programConfigFits(asc.programConfig, error)) return false;
    return true;
}

namespace {

// A pair element counts as two channels, others as one: a single element plus a pair gives 3.
int channelsOf(const AACD_ElementList &list) {
    int n = 0;
    for (int i = 0; i < list.count && i < 16; ++i) n += list.isCpe[i] ? 2 : 1;
    return n;
}

} // namespace

// Three front, two back and one LFE make 6 and fit; two more at the side make 8 and do not. On
// success error is left untouched.
bool programConfigFits(const AACD_ProgramConfig &pc, std::string &error) {
    const int front = channelsOf(pc.front), side = channelsOf(pc.side), back = channelsOf(pc.back);
    const int lfe = pc.lfe.count;
    const int total = front + side + back + lfe;
    if (total <= aacd::kMaxChannels) return true;
    error = "unsupported channel layout: the program config has " + std::to_string(total) + " channels (" +
            std::to_string(front) + " front, " + std::to_string(side) + " side, " + std::to_string(back) +
            " back, " + std::to_string(lfe) + " LFE); the decoder has at most " +
            std::to_string(aacd::kMaxChannels) + " (C, L R, a back pair, LFE)";
    return false;
}

void fillStreamHeader(const AudioSpecificConfig &asc, AACD_StreamHeader &header) {
    header = AACD_StreamHeader{};
    // In this mode channelConfig and samplingFrequencyIndex stay zero in the record; the rate
    // travels in the program config, where the parser stored decoderSamplingIndex.
    if (asc.hasProgramConfig) {
        header.numProgramConfigs = 1;
        // The decoder only reads the records the header points at.
        header.programConfigs = const_cast<AACD_ProgramConfig *>(&asc.programConfig);
        return;
    }
    header.numProgramConfigs = 0;
    header.channelConfig = asc.channelConfig;
    header.samplingFrequencyIndex = asc.decoderSamplingIndex;
}

// Used for messages only, so a type may be parsed and still have no name: 21 has a
// GASpecificConfig but yields "unknown".
std::string objectTypeName(int objectType) {
    switch (objectType) {
    case 1: return "AAC Main";
    case 2: return "AAC LC";
    case 3: return "AAC SSR";
    case 4: return "AAC LTP";
    case 5: return "SBR (HE-AAC)";
    case 6: return "AAC Scalable";
    case 7: return "TwinVQ";
    case 17: return "ER AAC LC";
    case 19: return "ER AAC LTP";
    case 20: return "ER AAC Scalable";
    case 22: return "ER BSAC";
    case 23: return "ER AAC LD";
    case 29: return "PS (HE-AAC v2)";
    case 32: return "MPEG-1/2 Layer 1";
    case 33: return "MPEG-1/2 Layer 2";
    case 34: return "MPEG-1/2 Layer 3";
    case 39: return "ER AAC ELD";
    case 42: return "USAC";
    default: return "unknown";
    }
}

} // namespace host
