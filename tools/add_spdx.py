#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Gives the project's own source files an SPDX licence line where they lack
one: after a shebang or an HTML doctype, else first. With --check it writes
nothing and names each file that lacks the line.

Files are those git tracks or would add (not ignored). Left as they are:
files of no known comment form (data, prose) or with a NUL byte (binary
data such as MPEG transport streams, whose .ts is also TypeScript's),
generated files (their first line names their generator, see
tools/generator_cli.py) and the README example (the README holds it
verbatim)."""
import os
import subprocess

import generator_cli

LINE = 'SPDX-License-Identifier: BSD-2-Clause'
COMMENT_BY_SUFFIX = {
    **dict.fromkeys(('.cpp', '.h', '.c', '.js', '.mjs', '.cjs', '.ts'), '// %s'),
    **dict.fromkeys(('.py', '.pyi', '.sh', '.cmake', '.in', '.toml'), '# %s'),
    '.css': '/* %s */',
    '.html': '<!-- %s -->',
}
COMMENT_BY_NAME = {'CMakeLists.txt': '# %s', 'meson.build': '# %s'}
SCRIPT_COMMENT = '# %s'  # a file without a suffix that starts with a shebang
KEPT_FIRST_LINES = ('#!', '<!DOCTYPE')
SKIP = {'tests/readme_example/example.c'}


def comment_form(path):
    """The comment pattern of the file's kind, or None for a kind that takes no SPDX line."""
    base = os.path.basename(path)
    suffix = os.path.splitext(base)[1]
    if base in COMMENT_BY_NAME:
        return COMMENT_BY_NAME[base]
    if suffix:
        return COMMENT_BY_SUFFIX.get(suffix)
    with open(path, 'rb') as f:
        return SCRIPT_COMMENT if f.read(2) == b'#!' else None


def with_spdx_line(comment, text):
    line = comment % LINE + '\n'
    if text.startswith(KEPT_FIRST_LINES):
        first, _, rest = text.partition('\n')
        return first + '\n' + line + rest
    return line + text


def files_given_spdx():
    """{path relative to the root: text with the SPDX line} for each source file that lacks it."""
    listed = subprocess.run(['git', '-C', generator_cli.ROOT, 'ls-files', '-z', '--cached', '--others',
                             '--exclude-standard'], capture_output=True, text=True, check=True).stdout
    changed = {}
    for name in sorted(set(listed.split('\0')) - {''}):
        path = os.path.join(generator_cli.ROOT, name)
        if name in SKIP or not os.path.isfile(path):
            continue
        comment = comment_form(path)
        if comment is None:
            continue
        text = generator_cli.read(path)
        if '\0' in text or LINE in text or generator_cli.generator_of(text.partition('\n')[0]):
            continue
        changed[name] = with_spdx_line(comment, text)
    return changed


if __name__ == '__main__':
    generator_cli.run(__doc__, files_given_spdx)
