#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Gives the project's own source files an SPDX licence line where they lack
one: after a shebang or an HTML doctype, else first. With --check it writes
nothing and names each file that lacks the line.

Files are those git tracks or would add (not ignored). Left as they are:
files of no known comment form (data, prose), generated files (their first
line names their generator, see tools/generator_cli.py) and the README
example (the README holds it verbatim)."""
import os
import subprocess

import generator_cli

LINE = 'SPDX-License-Identifier: BSD-2-Clause'
COMMENT_BY_SUFFIX = {
    **dict.fromkeys(('.cpp', '.h', '.c', '.js', '.mjs', '.cjs'), '// %s'),
    **dict.fromkeys(('.py', '.pyi', '.sh', '.cmake', '.in', '.toml'), '# %s'),
    '.css': '/* %s */',
    '.html': '<!-- %s -->',
}
COMMENT_BY_NAME = {'CMakeLists.txt': '# %s', 'meson.build': '# %s'}
SCRIPT_COMMENT = '# %s'  # a file without a suffix that starts with a shebang
KEPT_FIRST_LINES = ('#!', '<!DOCTYPE')
SKIP = {'tests/readme_example/example.c'}


def comment_form(name, text):
    base = os.path.basename(name)
    suffix = os.path.splitext(base)[1]
    if base in COMMENT_BY_NAME:
        return COMMENT_BY_NAME[base]
    if not suffix and text.startswith('#!'):
        return SCRIPT_COMMENT
    return COMMENT_BY_SUFFIX.get(suffix)


def with_spdx_line(comment, text):
    line = comment % LINE + '\n'
    if text.startswith(KEPT_FIRST_LINES):
        first, _, rest = text.partition('\n')
        return first + '\n' + line + rest
    return line + text


def files_given_spdx():
    """{path: text with the SPDX line} for each of the project's source files that lacks it."""
    listed = subprocess.run(['git', '-C', generator_cli.ROOT, 'ls-files', '--cached', '--others', '--exclude-standard'],
                            capture_output=True, text=True, check=True).stdout.splitlines()
    changed = {}
    for name in sorted(set(listed)):
        path = os.path.join(generator_cli.ROOT, name)
        if name in SKIP or not os.path.isfile(path):
            continue
        text = generator_cli.read(path)
        comment = comment_form(name, text)
        if comment is None or LINE in text or generator_cli.generator_of(text.partition('\n')[0]):
            continue
        changed[name] = with_spdx_line(comment, text)
    return changed


if __name__ == '__main__':
    generator_cli.run(__doc__, files_given_spdx)
