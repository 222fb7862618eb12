#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Prints the sources the extension compiles, relative to this folder: the
library's subsystems (every .cpp of the folders the CMake build takes) and
the host's readers and session (not the aacdec program)."""
import glob
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
kind = sys.argv[1]


def library_folders():
    """The subsystem folders, as CMakeLists.txt names them (set(AACD_DIR_x folder))."""
    with open(os.path.join(root, 'CMakeLists.txt')) as f:
        return re.findall(r'^set\(AACD_DIR_\w+ (\S+)\)', f.read(), re.M)


folders = library_folders() if kind == 'library' else ['host', 'host/input', 'host/output']
for folder in folders:
    for path in sorted(glob.glob(os.path.join(root, folder, '*.cpp'))):
        if os.path.basename(path) == 'aacdec.cpp':
            continue
        print(os.path.relpath(path, here))
