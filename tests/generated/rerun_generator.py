#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Reruns one table generator and compares what it writes with the committed files.

  rerun_generator.py SOURCE_DIR GENERATOR SCRATCH

GENERATOR (tools/gen_*.py, relative to SOURCE_DIR) runs on a copy of tools/
inside SCRATCH, next to empty copies of the source folders, so it writes
there and never over the tree. It fails when the generator fails or writes
nothing, when a file it writes differs from the committed one or is not
committed, and when a committed file names it as its generator but it no
longer writes that file. It also holds the generator to the command line
of tools/generator_cli.py: an unknown option is refused with a usage
message and writes nothing; --check passes on what was just written, and
fails on a changed file without writing it.
"""
import difflib
import os
import shutil
import subprocess
import sys

UNKNOWN_OPTION = "--no-such-option"


def source_folders(root):
    """Folders of the source tree, without version control, build trees and npm installs."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d not in ("build", "node_modules")
                   and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))]
        yield os.path.relpath(folder, root), files


def committed_outputs(root, generator):
    """Files whose first line names `generator` as what wrote them."""
    sys.path.insert(0, os.path.join(root, "tools"))
    from generator_cli import generator_of
    found = set()
    for folder, files in source_folders(root):
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, folder, name)
            with open(path, errors="replace") as f:
                first = f.readline()
            if generator_of(first) == generator:
                found.add(os.path.normpath(os.path.join(folder, name)))
    return found


def run_generator(scratch, generator, *args):
    return subprocess.run([sys.executable, os.path.join(scratch, generator), *args], cwd=scratch,
                          capture_output=True, text=True)


def written_files(scratch):
    """Files in SCRATCH outside its copy of tools/, relative to SCRATCH."""
    written = set()
    for folder, files in source_folders(scratch):
        if folder.split(os.sep)[0] != "tools":
            written.update(os.path.normpath(os.path.join(folder, f)) for f in files)
    return written


def check_option_problems(scratch, generator, rel):
    """--check passes on the files just written, and reports `rel` once it is changed, leaving it alone."""
    problems = []
    same = run_generator(scratch, generator, "--check")
    if same.returncode != 0:
        problems.append("--check fails (status %d) on the files it has just written:\n%s"
                        % (same.returncode, same.stderr))
    path = os.path.join(scratch, rel)
    with open(path, "a") as f:
        f.write("// changed\n")
    with open(path) as f:
        changed = f.read()
    stale = run_generator(scratch, generator, "--check")
    if stale.returncode != 1 or rel not in stale.stderr:
        problems.append("--check does not report a changed %s (status %d):\n%s"
                        % (rel, stale.returncode, stale.stderr))
    with open(path) as f:
        if f.read() != changed:
            problems.append("--check rewrote %s" % rel)
    return problems


def main(root, generator, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    for folder, _ in source_folders(root):
        if folder.split(os.sep)[0] != "tools":
            os.makedirs(os.path.join(scratch, folder), exist_ok=True)
    shutil.copytree(os.path.join(root, "tools"), os.path.join(scratch, "tools"),
                    ignore=shutil.ignore_patterns("__pycache__"))
    refused = run_generator(scratch, generator, UNKNOWN_OPTION)
    if refused.returncode == 0 or "usage" not in refused.stderr:
        sys.exit("%s does not refuse the unknown option %s with a usage message (status %d)"
                 % (generator, UNKNOWN_OPTION, refused.returncode))
    if written_files(scratch):
        sys.exit("%s, given the unknown option %s, wrote %s"
                 % (generator, UNKNOWN_OPTION, ", ".join(sorted(written_files(scratch)))))
    run = run_generator(scratch, generator)
    if run.returncode != 0:
        sys.exit("%s failed (status %d):\n%s%s" % (generator, run.returncode, run.stdout, run.stderr))

    written = written_files(scratch)
    problems = []
    if not written:
        problems.append("it wrote no file")
    for rel in sorted(written):
        committed = os.path.join(root, rel)
        if not os.path.exists(committed):
            problems.append("it writes %s, which is not in the tree" % rel)
            continue
        with open(committed) as f:
            want = f.read()
        with open(os.path.join(scratch, rel)) as f:
            have = f.read()
        if have != want:
            diff = difflib.unified_diff(want.splitlines(), have.splitlines(), "committed/" + rel,
                                        "regenerated/" + rel, lineterm="", n=1)
            problems.append("%s differs from what it writes:\n%s" % (rel, "\n".join(list(diff)[:40])))
    for rel in sorted(committed_outputs(root, generator) - written):
        problems.append("%s says it is generated by %s, which no longer writes it" % (rel, generator))
    if not problems:
        problems = check_option_problems(scratch, generator, sorted(written)[0])
    if problems:
        sys.exit("%s:\n  %s" % (generator, "\n  ".join(problems)))
    print("%s writes %s as committed" % (generator, ", ".join(sorted(written))))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3]))
