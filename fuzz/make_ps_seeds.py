#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Seed corpus of fuzz_ps_data (see its layout), written to OUT_DIR.

    make_ps_seeds.py OUT_DIR

Each seed holds a few ps_data pieces that read cleanly: header with the
20-band and the fine 34-band modes, fixed and variable borders, the IPD/OPD
extension, a frame without envelopes. Every delta is 0, whose codes are '0'
(default IID, ICC) and '1' (fine IID, IPD, OPD)."""
import os
import sys


def piece(bits):
    bits += '0' * (-len(bits) % 8)
    data = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return bytes([0, len(data)]) + data


def envelopes(n, bands, zero='0'):
    return ('0' + zero * bands) * n


def ps_data(iid_mode, icc_mode, frame_class, env_idx, borders=(), ext=False):
    env = env_idx + 1 if frame_class else [0, 1, 2, 4][env_idx]
    bands = [10, 20, 34][iid_mode % 3]
    icc_bands = [10, 20, 34][icc_mode % 3]
    bits = '1' + '1' + format(iid_mode, '03b') + '1' + format(icc_mode, '03b') + ('1' if ext else '0')
    bits += format(frame_class, '01b') + format(env_idx, '02b')
    bits += ''.join(format(b, '05b') for b in borders)
    bits += envelopes(env, bands, '1' if iid_mode >= 3 else '0') + envelopes(env, icc_bands)
    if ext:
        ipd = [5, 11, 17][iid_mode % 3]
        body = '00' + '1' + ('0' + '1' * ipd) * 2 * env + '0'
        body += '0' * (-len(body) % 8)
        bits += format(len(body) // 8, '04b') + body
    return bits


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        'fix20': [ps_data(1, 1, 0, 1), ps_data(1, 1, 0, 2), ps_data(1, 1, 0, 0)],
        'var34fine': [ps_data(5, 2, 1, 2, (4, 12, 30)), ps_data(5, 2, 1, 0, (31,))],
        'ext10': [ps_data(0, 3, 0, 3, ext=True), ps_data(0, 3, 1, 1, (10, 20), ext=True)],
    }
    for name, pieces in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(b''.join(piece(p) for p in pieces))


if __name__ == '__main__':
    main()
