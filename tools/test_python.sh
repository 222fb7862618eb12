#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Python package: built into a venv of Debian's python3 (which sees
# Debian's meson-python, pybind11 and numpy), tested with pytest against the
# committed digests and aacdec; then built as a wheel, installed into a
# fresh venv and used from outside the source tree.
#   tools/test_python.sh AACDEC
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
aacdec=$(realpath "$1")
work=$root/build/python
rm -rf "$work"
mkdir -p "$work"

/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-build-isolation ./python
(cd "$work" && AACDEC=$aacdec AACD_SOURCE_DIR=$root "$work/venv/bin/python" -m pytest -q "$root/python/tests")

(cd python && /usr/bin/python3 -m build --no-isolation --wheel --outdir "$work/dist" >"$work/build.log" 2>&1) ||
  { cat "$work/build.log"; exit 1; }
wheel=$(ls "$work"/dist/aacd-*.whl)
echo "wheel: $(basename "$wheel"), $(stat -c %s "$wheel") bytes"
# The extension needs nothing but the C and C++ runtime libraries.
/usr/bin/python3 -m zipfile -e "$wheel" "$work/unpacked"
for lib in $(readelf -d "$work"/unpacked/aacd/_aacd*.so | awk '/NEEDED/{print $5}' | tr -d '[]'); do
  case "$lib" in
    libc.so.6 | libm.so.6 | libstdc++.so.6 | libgcc_s.so.1 | ld-linux-x86-64.so.2) ;;
    *) echo "the extension links $lib: only libc and libstdc++ are expected" >&2; exit 1 ;;
  esac
done
/usr/bin/python3 -m venv --system-site-packages "$work/fresh"
"$work/fresh/bin/pip" install -q --no-deps "$wheel"
(cd /tmp && "$work/fresh/bin/python" - "$root/tests/vectors/b_music_stereo_44k.aac" "$work/fresh" <<'PY'
import sys
import aacd
samples, rate = aacd.load(sys.argv[1])
assert samples.shape == (90112, 2) and rate == 44100, (samples.shape, rate)
assert aacd.__file__.startswith(sys.argv[2]), aacd.__file__
print(f'installed wheel decodes from {aacd.__file__}')
PY
)
