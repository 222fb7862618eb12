#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates sbr/sbr_tables.h and sbr/sbr_tables.cpp from tools/data/sbr_tables.json.

Huffman codes: each code table becomes a multi-level lookup table of 16-bit
entries. The first level is indexed by the next `rootBits` stream bits; an
entry is either a leaf,
    0x8000 | length << 8 | (value & 0xFF)   (length = the whole code length, value = the signed symbol),
or a link to a sub-table for the codes longer than the bits used so far,
    bits << 12 | offset                     (offset < 4096 into the same array, indexed by the next `bits` bits).
Every code of a complete prefix-free set lands on exactly one leaf, so every
bit pattern decodes; the longest code is 20 bits, so one 32-bit peek holds it.

Numbers: Qn means round(x * 2^n) to the nearest integer (ties away from
zero; none of the table values is a tie). The base-2 logarithms that the
frequency tables compare against are computed here to 40 decimal digits."""
import json, os
from decimal import Decimal, getcontext

import generator_cli

here = os.path.dirname(os.path.abspath(__file__))
data = json.load(open(os.path.join(here, 'data', 'sbr_tables.json')))
tables = {t['name']: t for t in data['tables']}

ROOT_BITS = 8  # first-level index bits (fewer when the longest code is shorter)
SUB_BITS = 7   # at most this many index bits per sub-table (a 3-bit field)

# C++ name, table name, comment.
HUFFMAN = [
    ('kHuffEnvelope15Time', 'sbr_envelope_1_5db_time', 'envelope, 1.5 dB, time deltas'),
    ('kHuffEnvelope15Freq', 'sbr_envelope_1_5db_freq', 'envelope, 1.5 dB, frequency deltas'),
    ('kHuffBalance15Time', 'sbr_envelope_balance_1_5db_time', 'balance envelope, 1.5 dB, time deltas'),
    ('kHuffBalance15Freq', 'sbr_envelope_balance_1_5db_freq', 'balance envelope, 1.5 dB, frequency deltas'),
    ('kHuffEnvelope30Time', 'sbr_envelope_3_0db_time', 'envelope, 3.0 dB, time deltas'),
    ('kHuffEnvelope30Freq', 'sbr_envelope_3_0db_freq', 'envelope, 3.0 dB, frequency deltas; noise floor frequency deltas'),
    ('kHuffBalance30Time', 'sbr_envelope_balance_3_0db_time', 'balance envelope, 3.0 dB, time deltas'),
    ('kHuffBalance30Freq', 'sbr_envelope_balance_3_0db_freq',
     'balance envelope, 3.0 dB, frequency deltas; balance noise floor frequency deltas'),
    ('kHuffNoiseTime', 'sbr_noise_3_0db_time', 'noise floor, time deltas'),
    ('kHuffNoiseBalanceTime', 'sbr_noise_balance_3_0db_time', 'balance noise floor, time deltas'),
    ('kHuffPsIidTime', 'ps_iid_default_time', 'PS IID index deltas, default quantisation, time'),
    ('kHuffPsIidFreq', 'ps_iid_default_freq', 'PS IID index deltas, default quantisation, frequency'),
    ('kHuffPsIidFineTime', 'ps_iid_fine_time', 'PS IID index deltas, fine quantisation, time'),
    ('kHuffPsIidFineFreq', 'ps_iid_fine_freq', 'PS IID index deltas, fine quantisation, frequency'),
    ('kHuffPsIccTime', 'ps_icc_time', 'PS ICC index deltas, time'),
    ('kHuffPsIccFreq', 'ps_icc_freq', 'PS ICC index deltas, frequency'),
    ('kHuffPsIpdTime', 'ps_ipd_time', 'PS IPD index deltas modulo 8, time'),
    ('kHuffPsIpdFreq', 'ps_ipd_freq', 'PS IPD index deltas modulo 8, frequency'),
    ('kHuffPsOpdTime', 'ps_opd_time', 'PS OPD index deltas modulo 8, time'),
    ('kHuffPsOpdFreq', 'ps_opd_freq', 'PS OPD index deltas modulo 8, frequency'),
]

# SBR output rates (twice the AAC core rates 8000..48000).
RATES = [16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000]


def qround(x, bits):
    """round(x * 2^bits), ties away from zero, in exact decimal arithmetic."""
    v = Decimal(repr(x)) * (Decimal(2) ** bits)
    n = int(abs(v) + Decimal('0.5'))
    assert abs(abs(v) - int(abs(v)) - Decimal('0.5')) > Decimal('1e-9'), 'tie at %r' % x
    return -n if v < 0 else n


def q(x, bits):
    n = qround(x, bits)
    assert -(1 << 31) <= n < (1 << 31), '%r does not fit Q%d' % (x, bits)
    return n


def build_huffman(codes):
    """The lookup table (list of 16-bit entries) and its root bits."""
    max_len = max(len(c['bits']) for c in codes)
    root_bits = min(ROOT_BITS, max_len)
    entries = []

    def build(prefix_len, subset, bits):
        # subset: codes whose first prefix_len bits are the prefix of this table
        base = len(entries)
        entries.extend([None] * (1 << bits))
        children = {}
        for value, code in subset:
            rest = code[prefix_len:]
            if len(rest) <= bits:
                first = int(rest, 2) << (bits - len(rest)) if rest else 0
                for i in range(1 << (bits - len(rest))):
                    assert entries[base + first + i] is None, 'not prefix-free'
                    entries[base + first + i] = 0x8000 | len(code) << 8 | (value & 0xFF)
            else:
                children.setdefault(int(rest[:bits], 2), []).append((value, code))
        for index, sub in sorted(children.items()):
            longest = max(len(c) for _, c in sub) - prefix_len - bits
            sub_bits = min(SUB_BITS, longest)
            offset = build(prefix_len + bits, sub, sub_bits)
            assert offset < 4096 and sub_bits < 8
            entries[base + index] = sub_bits << 12 | offset
        assert None not in entries[base:base + (1 << bits)], 'not complete'
        return base

    build(0, [(c['value'], c['bits']) for c in codes], root_bits)
    return entries, root_bits, max_len


def log2_q48(n):
    getcontext().prec = 40
    return int((Decimal(n).ln() / Decimal(2).ln()) * (Decimal(2) ** 48) + Decimal('0.5'))


def start_stop():
    """startMin, start offsets and stopMin per rate of RATES."""
    smin = tables['sbr_start_min']
    start_min, stop_min, offsets = [], [], []
    stop = tables['sbr_stop_min']
    for fs in RATES:
        # startMin and stopMin are 128 * (3000, 4000, 5000 Hz) / fs and 128 *
        # (6000, 8000, 10000 Hz) / fs rounded, by rate range; the data lacks
        # some rates, the formula is checked against those it has.
        lo, hi = (3000, 6000) if fs < 32000 else (4000, 8000) if fs < 64000 else (5000, 10000)
        f_start = (2 * 128 * lo + fs) // (2 * fs)
        f_stop = (2 * 128 * hi + fs) // (2 * fs)
        if fs in smin['sample_rates']:
            assert smin['values'][smin['sample_rates'].index(fs)] == f_start, fs
        if fs in stop['sample_rates']:
            assert stop['values'][stop['sample_rates'].index(fs)] == f_stop, fs
        start_min.append(f_start)
        stop_min.append(f_stop)
        group = [t for n, t in tables.items() if n.startswith('sbr_start_offsets_') and fs in t['sample_rates']]
        assert len(group) == 1, fs
        offsets.append(group[0]['values'])
    return start_min, offsets, stop_min


def fmt_rows(values, per_row, width=0):
    rows = []
    for i in range(0, len(values), per_row):
        rows.append('    ' + ', '.join(('%*s' % (width, v)) for v in values[i:i + per_row]) + ',')
    return rows


def constants():
    c = {k: f['value'] for k, f in tables['sbr_small_constants']['values'].items()}
    p = {k: f['value'] for k, f in tables['ps_small_constants']['values'].items()}
    return c, p


def generate():
    h, cpp = [], []
    h += ['// Generated by tools/gen_sbr_tables.py from tools/data/sbr_tables.json. Do not edit.',
          '//',
          '// The numeric tables of the SBR and parametric stereo tools. Qn: round(x * 2^n), to nearest.',
          '#ifndef AACD_SBR_TABLES_H', '#define AACD_SBR_TABLES_H', '', '#include <cstdint>', '',
          'namespace aacd::sbr {', '',
          '// A Huffman code as a multi-level lookup table (see sbr/sbr_bits.h for the',
          '// walk): entries[next rootBits bits] is a leaf 0x8000 | length << 8 | (value & 0xFF)',
          '// or a link bits << 12 | offset to the sub-table at entries[offset] indexed by the',
          '// next `bits` bits. Values are the coded symbols (deltas; IPD/OPD 0..7).',
          'struct HuffTable {', '    const uint16_t *entries;', '    uint8_t rootBits;',
          '    uint8_t maxLength;  // longest code, bits', '    int8_t minValue;', '    int8_t maxValue;', '};', '',
          'constexpr uint16_t kHuffLeaf = 0x8000;', '']
    cpp += ['// Generated by tools/gen_sbr_tables.py from tools/data/sbr_tables.json. Do not edit.',
            '#include "sbr/sbr_tables.h"', '', 'namespace aacd::sbr {', '']
    for cname, tname, what in HUFFMAN:
        codes = tables[tname]['codes']
        entries, root_bits, max_len = build_huffman(codes)
        values = [c['value'] for c in codes]
        h.append('extern const HuffTable %s;  // %s' % (cname, what))
        cpp.append('// %s: %d codes, up to %d bits' % (what, len(codes), max_len))
        cpp.append('static const uint16_t %sEntries[%d] = {' % (cname, len(entries)))
        cpp += fmt_rows(['0x%04x' % e for e in entries], 12)
        cpp.append('};')
        cpp.append('const HuffTable %s = {%sEntries, %d, %d, %d, %d};' % (cname, cname, root_bits, max_len,
                                                                          min(values), max(values)))
        cpp.append('')

    # QMF prototype.
    proto = tables['sbr_qmf_prototype_640']['values']
    h += ['', '// QMF window c[0..639] in the standard\'s order and signs, Q31.',
          'constexpr int kQmfPrototypeLength = 640;',
          'extern const int32_t kQmfPrototype[kQmfPrototypeLength];']
    cpp.append('alignas(32) const int32_t kQmfPrototype[kQmfPrototypeLength] = {')
    cpp += fmt_rows([q(x, 31) for x in proto], 8, 11)
    cpp += ['};', '']

    # Noise table.
    noise = tables['sbr_noise_table']['values']
    h += ['', '// Noise table V[0..511] as {re, im} pairs, Q31 (every |component| < 1).',
          'constexpr int kNoiseTableLength = 512;',
          'extern const int32_t kNoiseTable[kNoiseTableLength][2];']
    cpp.append('alignas(32) const int32_t kNoiseTable[kNoiseTableLength][2] = {')
    pairs = ['{%d, %d}' % (q(re, 31), q(im, 31)) for re, im in noise]
    cpp += fmt_rows(pairs, 4, 24)
    cpp += ['};', '']

    # Start / stop frequency data.
    start_min, offsets, stop_min = start_stop()
    h += ['', '// Start and stop bands per SBR output rate (kSbrRates): k0 = startMin +',
          '// kStartOffsets[rate][bs_start_freq]; stopMin is the base of the stop band progression.',
          'constexpr int kNumSbrRates = %d;' % len(RATES),
          'extern const int32_t kSbrRates[kNumSbrRates];',
          'extern const uint8_t kStartMin[kNumSbrRates];',
          'extern const int8_t kStartOffsets[kNumSbrRates][16];',
          'extern const uint8_t kStopMin[kNumSbrRates];']
    cpp.append('const int32_t kSbrRates[kNumSbrRates] = {%s};' % ', '.join(map(str, RATES)))
    cpp.append('const uint8_t kStartMin[kNumSbrRates] = {%s};' % ', '.join(map(str, start_min)))
    cpp.append('const int8_t kStartOffsets[kNumSbrRates][16] = {')
    for fs, o in zip(RATES, offsets):
        cpp.append('    {%s},  // %d Hz' % (', '.join('%3d' % v for v in o), fs))
    cpp.append('};')
    cpp.append('const uint8_t kStopMin[kNumSbrRates] = {%s};' % ', '.join(map(str, stop_min)))
    cpp.append('')

    # Logarithms for the frequency tables.
    h += ['', '// log2(n) for n = 0..129 in Q48 (entry 0 unused): the frequency tables compare',
          '// logarithms of band numbers and of half-integers (log2(m + 1/2) = log2(2m + 1) - 1).',
          'constexpr int kLog2Q48Bits = 48;', 'constexpr int kLog2TableSize = 130;',
          'extern const int64_t kLog2Q48[kLog2TableSize];']
    cpp.append('const int64_t kLog2Q48[kLog2TableSize] = {')
    cpp += fmt_rows(['0'] + ['%d' % log2_q48(n) for n in range(1, 130)], 4, 17)
    cpp += ['};', '']

    # SBR constants.
    c, p = constants()
    lb = c['limiter_bands_per_octave']
    assert [round(x * 10) / 10 for x in lb] == lb
    g = c['limiter_gains']
    h += ['', '// Constants of the SBR decoding process.',
          '// Limiter bands per octave for bs_limiter_bands 1..3, times 10; two borders merge when',
          '// log2 of their ratio times the bands per octave is below kLimiterMergeThreshold / 100.',
          'constexpr int kLimiterBandsPerOctaveX10[3] = {%s};' % ', '.join(str(round(x * 10)) for x in lb),
          'constexpr int kLimiterMergeThreshold = %d;' % round(c['limiter_band_merge_threshold'] * 100),
          '// Limiter gains for bs_limiter_gains 0..2, Q30 (-3, 0, +3 dB); bs_limiter_gains 3 does',
          '// not limit (the standard writes %g for it).' % g[3],
          'constexpr int kLimiterGainNone = 3;',
          'constexpr int32_t kLimiterGainsQ30[3] = {%s};' % ', '.join(str(q(x, 30)) for x in g[:3]),
          '// Upper limit of the limiter gain (a power ratio as in the standard), an integer.',
          'constexpr int32_t kLimiterMaxGainCap = %d;' % int(c['limiter_max_gain_cap']),
          '// Upper limit of the boost factor (+4 dB), Q30.',
          'constexpr int32_t kGainBoostLimitQ30 = %d;' % q(c['gain_boost_limit'], 30),
          '// Time smoothing weights of gains and noise levels, newest first, Q31 (they sum to 1).',
          'constexpr int32_t kGainSmoothingQ31[5] = {%s};' % ', '.join(str(q(x, 31)) for x in c['gain_smoothing_filter']),
          '// Chirp factors, Q31: the target per bs_invf_mode, the target on a change between',
          '// modes 0 and 1, the smoothing weights (target, previous) when falling and when rising,',
          '// and the limits (below the lower: 0; from the upper on: the upper).',
          'constexpr int32_t kChirpLevelsQ31[4] = {%s};' % ', '.join(str(q(x, 31)) for x in c['chirp_levels_by_invf_mode']),
          'constexpr int32_t kChirpLevelOnChange01Q31 = %d;' % q(c['chirp_level_on_change_0_1'], 31),
          'constexpr int32_t kChirpFallingQ31[2] = {%s};' % ', '.join(str(q(x, 31)) for x in c['chirp_smoothing_falling']),
          'constexpr int32_t kChirpRisingQ31[2] = {%s};' % ', '.join(str(q(x, 31)) for x in c['chirp_smoothing_rising']),
          'constexpr int32_t kChirpLowerLimitQ31 = %d;' % q(c['chirp_lower_limit'], 31),
          'constexpr int32_t kChirpUpperLimitQ31 = %d;' % q(c['chirp_upper_limit'], 31),
          '// EPS of the gain calculation (an integer energy, %g); EPS0 (%g) is left to the' % (c['eps'], c['eps0']),
          '// energy format of the HF adjustment.',
          'constexpr int32_t kGainEps = %d;' % int(c['eps'])]
    assert c['eps'] == int(c['eps'])

    # PS values.
    iid = tables['ps_iid_values_default']['values']
    iid_fine = tables['ps_iid_values_fine']['values']
    icc = tables['ps_icc_values']['values']
    h += ['', '// Parametric stereo: intensity differences in dB per index -7..7 and -15..15 (listed',
          '// from the lowest), coherence per index 0..7 in Q30 (it reaches +-1).',
          'constexpr int kPsIidSteps = %d;' % len(iid), 'constexpr int kPsIidFineSteps = %d;' % len(iid_fine),
          'constexpr int kPsIccSteps = %d;' % len(icc),
          'extern const int8_t kPsIidDb[kPsIidSteps];', 'extern const int8_t kPsIidFineDb[kPsIidFineSteps];',
          'extern const int32_t kPsIccQ30[kPsIccSteps];']
    assert all(v == int(v) for v in iid + iid_fine)
    cpp.append('const int8_t kPsIidDb[kPsIidSteps] = {%s};' % ', '.join(str(int(v)) for v in iid))
    cpp.append('const int8_t kPsIidFineDb[kPsIidFineSteps] = {%s};' % ', '.join(str(int(v)) for v in iid_fine))
    cpp.append('const int32_t kPsIccQ30[kPsIccSteps] = {%s};' % ', '.join(str(q(v, 30)) for v in icc))
    cpp.append('')
    h += ['', '// Hybrid filter prototypes g[0..12] (centre 6), Q31: 2 bands (QMF bands 1, 2 of the',
          '// 20-band configuration), 8 bands (band 0, 20 bands), 8 bands (band 1, 34 bands),',
          '// 4 bands (34 bands), 12 bands (band 0, 34 bands).',
          'constexpr int kHybridTaps = 13;']
    for cname, tname in (('kHybridProto2', 'ps_hybrid_prototype_2band'), ('kHybridProto8', 'ps_hybrid_prototype_8band'),
                         ('kHybridProto8For34', 'ps_hybrid_prototype_8band_34'),
                         ('kHybridProto4', 'ps_hybrid_prototype_4band'), ('kHybridProto12', 'ps_hybrid_prototype_12band')):
        v = tables[tname]['values']
        assert len(v) == 13
        h.append('extern const int32_t %s[kHybridTaps];' % cname)
        cpp.append('const int32_t %s[kHybridTaps] = {%s};' % (cname, ', '.join(str(q(x, 31)) for x in v)))
    cpp.append('')
    h += ['', '// Parametric stereo decorrelator constants, Q31 unless named otherwise.',
          'constexpr int kPsAllpassLinks = 3;',
          'constexpr int kPsAllpassLinkDelays[kPsAllpassLinks] = {%s};' % ', '.join(str(int(x)) for x in p['allpass_link_delays']),
          'constexpr int32_t kPsAllpassLinkFracDelaysQ31[kPsAllpassLinks] = {%s};' % ', '.join(
              str(q(x, 31)) for x in p['allpass_link_fractional_delays']),
          'constexpr int32_t kPsAllpassFracDelayQ31 = %d;' % q(p['allpass_fractional_delay'], 31),
          'constexpr int32_t kPsAllpassLinkCoefsQ31[kPsAllpassLinks] = {%s};' % ', '.join(
              str(q(x, 31)) for x in p['allpass_link_coefficients']),
          'constexpr int32_t kPsDecaySlopeQ31 = %d;' % q(p['decay_slope'], 31),
          'constexpr int32_t kPsPeakDecayQ31 = %d;' % q(p['transient_peak_decay'], 31),
          'constexpr int32_t kPsTransientSmoothingQ31 = %d;' % q(p['transient_smoothing'], 31),
          'constexpr int32_t kPsTransientImpactQ30 = %d;' % q(p['transient_impact'], 30)]

    h += ['', '} // namespace aacd::sbr', '', '#endif']
    cpp += ['} // namespace aacd::sbr']
    return '\n'.join(h) + '\n', '\n'.join(cpp) + '\n'


def sbr_tables():
    h, cpp = generate()
    return {'sbr/sbr_tables.h': h, 'sbr/sbr_tables.cpp': cpp}


if __name__ == '__main__':
    generator_cli.run(__doc__, sbr_tables)
