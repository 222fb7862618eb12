#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Prints the sources the extension compiles, relative to this folder: the
library's subsystems (every .cpp of the folders the CMake build takes) and
the host's readers and session (not the aacdec program)."""
import glob
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
kind = sys.argv[1]
folders = {
    'library': ['bitstream', 'config', 'syntax', 'spectral', 'filterbank', 'common/omx/sp/src', 'conceal',
                'decoder', 'sbr'],
    'host': ['host', 'host/input', 'host/output'],
}[kind]
for folder in folders:
    for path in sorted(glob.glob(os.path.join(root, folder, '*.cpp'))):
        if os.path.basename(path) == 'aacdec.cpp':
            continue
        print(os.path.relpath(path, here))
