#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The npm package (js/): builds both WebAssembly builds with emscripten,
# runs its node tests against the committed digests and aacdec, then packs
# it, installs the tarball into a scratch project and decodes from there
# through the ES and the CommonJS entry.
#   tools/test_js.sh AACDEC
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
aacdec=$(realpath "$1")
# The comparisons with aacdec are skipped without one, so a wrong path must not pass quietly.
[ -x "$aacdec" ] && [ -f "$aacdec" ] || { echo "tools/test_js.sh: no aacdec at ${1:-(none given)}" >&2; exit 1; }
work=$root/build/js-test
rm -rf "$work"
mkdir -p "$work"

start=$SECONDS
js/build.sh "$root/build/js" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
echo "js: built in $((SECONDS - start)) s: $(cd js/dist && for f in aacd-simd.wasm aacd-plain.wasm; do
  printf '%s %s bytes (%s gzipped)  ' "$f" "$(stat -c %s "$f")" "$(gzip -9c "$f" | wc -c)"; done)"
# The plain build must run where WebAssembly has no SIMD128: no SIMD
# instruction or v128 value anywhere in it; the SIMD build has them.
simd_code='\((v128|[if](8|16|32|64)x[0-9]+)\.|\((param|result|local)[^)]* v128'
for v in plain simd; do wasm-dis "js/dist/aacd-$v.wasm" >"$work/$v.wat"; done
if grep -Eq "$simd_code" "$work/plain.wat"; then echo "js: aacd-plain.wasm holds SIMD128 code" >&2; exit 1; fi
grep -Eq "$simd_code" "$work/simd.wat" || { echo "js: aacd-simd.wasm holds no SIMD128 code" >&2; exit 1; }
(cd js && AACDEC=$aacdec node --test test/*.test.mjs)
# The types: the calls of the tests and READMEs, typed against index.d.ts.
(cd js && tsc --noEmit --strict --module nodenext --moduleResolution nodenext --target es2020 --lib es2020,dom test/types.ts)

(cd js && npm pack --silent --pack-destination "$work" >/dev/null)
tarball=$(ls "$work"/aacd-*.tgz)
echo "js: packed $(basename "$tarball"), $(stat -c %s "$tarball") bytes"
mkdir -p "$work/app"
(cd "$work/app" && echo '{"name":"app","private":true}' >package.json &&
  npm install --silent --offline --no-audit --no-fund "$tarball")
stream=$root/tests/vectors/b_music_stereo_44k.aac
(cd "$work/app" && node --input-type=module -e "
import { readFileSync } from 'node:fs';
import { decode } from 'aacd';
const { channelData, sampleRate } = await decode(readFileSync('$stream'));
if (channelData.length !== 2 || channelData[0].length !== 90112 || sampleRate !== 44100) throw new Error('ESM entry');
" && node -e "
const { decode } = require('aacd');
decode(require('fs').readFileSync('$stream'), { pcm: 'int16' }).then(r => {
  if (!(r.channelData[0] instanceof Int16Array) || r.channelData[0].length !== 90112) throw new Error('CommonJS entry');
  if (!require.resolve('aacd').startsWith('$work/app/node_modules/')) throw new Error('not the installed package');
});
")
# The READMEs' Node example, as written, on a committed file in place of song.m4a.
example=$(awk '/^## JavaScript/{on=1} on&&/^```js$/{getline; while($0!="```"){print; getline}; exit}' README.md)
[ -n "$example" ] || { echo "README.md: no Node example in the JavaScript section" >&2; exit 1; }
python3 - "$example" js/README.md <<'PY'
import sys
if "```js\n" + sys.argv[1] + "\n```\n" not in open(sys.argv[2]).read():
    sys.exit("js/README.md does not hold README.md's Node example verbatim")
PY
(cd "$work/app" && node --input-type=module -e "${example//song.m4a/$root/tests/vectors/m4a_music_stereo_44k.m4a}" |
  tee "$work/example.out" && grep -q '^44100 2 88200$' "$work/example.out")
echo "js: the installed tarball decodes through both entries and the README example; $((SECONDS - start)) s in all"
