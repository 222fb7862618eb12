#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Adds an SPDX licence line to the project's own source files that lack
one: after a shebang, else first. Generated files (their generator writes
them) and the README example (the README holds it verbatim) are left as
they are."""
import pathlib
import subprocess
import sys

LINE = 'SPDX-License-Identifier: BSD-2-Clause'
C_LIKE = {'.cpp', '.h', '.c', '.pyi'}
HASH = {'.py', '.sh', '.cmake', '.build', '.in', '.toml'}
SKIP = {'tests/readme_example/example.c'}

root = pathlib.Path(sys.argv[1])
files = subprocess.run(['git', '-C', str(root), 'ls-files'], capture_output=True, text=True, check=True).stdout.split()
changed = 0
for name in files:
    path = root / name
    suffix = path.suffix if path.name != 'CMakeLists.txt' else '.cmake'
    if path.name == 'meson.build':
        suffix = '.build'
    if name in SKIP or suffix not in C_LIKE | HASH or name.startswith('tests/vectors/'):
        continue
    if name.endswith('.pyi'):
        suffix = '.py'
    text = path.read_text(errors='surrogateescape')
    head = '\n'.join(text.splitlines()[:6]).lower()
    if LINE in text or 'generated' in head or 'do not edit' in head:
        continue
    comment = ('// ' if suffix in C_LIKE else '# ') + LINE + '\n'
    if text.startswith('#!'):
        first, _, rest = text.partition('\n')
        text = first + '\n' + comment + rest
    else:
        text = comment + text
    path.write_text(text, errors='surrogateescape')
    changed += 1
print(f'{changed} files given an SPDX line')
