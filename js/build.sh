#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the npm package's WebAssembly from the library and the host's
# readers with Debian's emscripten (apt-get install emscripten):
#   js/dist/aacd-simd.wasm   SIMD128, the SSE2 kernels through emscripten's SSE2 headers
#   js/dist/aacd-plain.wasm  no vector unit: every kernel on its plain path
#   js/dist/glue.mjs, glue.cjs  emscripten's loader as an ES and a CommonJS module
# Usage: js/build.sh [build folder]   (objects go there, default build/js)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build/js}
mkdir -p "$out" "$here/dist"
out=$(cd "$out" && pwd)
jobs=${JOBS:-6}

if ! command -v em++ >/dev/null; then
  echo "js/build.sh: em++ not found: install the package emscripten (tools/install_deps.sh does)" >&2
  exit 1
fi
# Debian's emscripten runs its JavaScript tools with the system's acorn.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# The library's folders, as CMakeLists.txt names them (set(AACD_DIR_x folder)),
# and the host's readers and session, without the aacdec program.
mapfile -t lib_dirs < <(sed -n 's/^set(AACD_DIR_[a-z]* \(.*\))$/\1/p' "$root/CMakeLists.txt")
[ ${#lib_dirs[@]} -gt 0 ] || { echo "js/build.sh: no library folders found in CMakeLists.txt" >&2; exit 1; }
host_dirs=(host host/input host/output)
sources=()
for d in "${lib_dirs[@]}"; do sources+=("$root/$d"/*.cpp); done
for d in "${host_dirs[@]}"; do
  for f in "$root/$d"/*.cpp; do [ "$(basename "$f")" = aacdec.cpp ] || sources+=("$f"); done
done
sources+=("$here/src/binding.cpp")

common=(-std=c++17 -O3 -fno-exceptions -fno-rtti -I"$root" -I"$root/hdr" -Wall -Wextra)
# The host's readers, loop and the binding run once per unit, not per sample:
# compiled for size. The library and the host's per-sample stages keep -O3.
host_opt=-Oz
host_hot='host/pcm_pack.cpp host/downmix.cpp host/output_assembler.cpp'
declare -A variant_flags=([plain]="" [simd]="-msimd128 -msse2")

export out root here
declare -A variant_stamp
for v in plain simd; do
  mkdir -p "$out/$v"
  # Objects are rebuilt whole when the flags change or any header is newer.
  variant_stamp[$v]="${common[*]} ${variant_flags[$v]} host:$host_opt hot:$host_hot"
  if [ "$(cat "$out/$v/.flags" 2>/dev/null)" != "${variant_stamp[$v]}" ] ||
     [ -n "$(find "$root" \( -path "$root/build" -o -name node_modules \) -prune -o -name '*.h' -newer "$out/$v/.flags" -print -quit)" ]; then
    rm -f "$out/$v"/*.o
  fi
done

for v in plain simd; do
  printf '%s\n' "${sources[@]}" | \
    COMMON="${common[*]}" VFLAGS="${variant_flags[$v]}" HOST_OPT="$host_opt" HOST_HOT="$host_hot" xargs -P "$jobs" -I{} bash -c \
      'src=$1; obj="$out/'"$v"'/$(realpath --relative-to="$root" "$src" | tr / _).o";
       rel=$(realpath --relative-to="$root" "$src"); opt=;
       case "$rel" in host/*|js/src/*) case " $HOST_HOT " in *" $rel "*) ;; *) opt=$HOST_OPT;; esac;; esac;
       if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ]; then
         em++ $COMMON $VFLAGS $opt -c "$src" -o "$obj.tmp" && mv "$obj.tmp" "$obj"; fi' _ {}
  echo "${variant_stamp[$v]}" >"$out/$v/.flags"
done

exports=_aacdjs_decode,_aacdjs_info,_aacdjs_json,_aacdjs_text,_aacdjs_channels,_aacdjs_sample_rate,_aacdjs_frames
exports+=,_aacdjs_channel,_aacdjs_clear,_aacdjs_free,_aacdjs_units_open,_aacdjs_units_decode,_aacdjs_units_finish
exports+=,_aacdjs_units_stopped,_aacdjs_units_job,_aacdjs_units_free,_aacdjs_malloc
exports+=,_aacdjs_release,_aacdjs_stream_open,_aacdjs_stream_run,_aacdjs_stream_push
exports+=,_aacdjs_stream_close,_aacdjs_stream_finished,_aacdjs_stream_job,_aacdjs_stream_free,_aacdjs_job_new
# The byte-stream decoder waits for bytes in aacdjs_wait_input with Asyncify.
# Only the functions that can be on the stack then are instrumented: its
# run, the loop's session, the readers and their byte source, and the stdio
# read of the stream. The library, the SBR stage and the output side never
# wait (instrumented, the library inlined into them would grow by a third).
asyncify_only="'aacdjs_stream_run','aacdjs::StreamDecode::*','host::decodeSource*'"
asyncify_only+=",'host::(anonymous namespace)::Session::start*'"
asyncify_only+=",'host::(anonymous namespace)::Session::readUnits*','host::ByteSource::*','host::identifyInput*'"
asyncify_only+=",'host::(anonymous namespace)::open*','host::(anonymous namespace)::*Input::*','host::*Reader::*'"
asyncify_only+=",'host::Ts*','host::Mp4*','host::Latm*'"
asyncify_only+=",'host::Adts*','host::read*','host::(anonymous namespace)::read*','cookieread','__toread'"
asyncify=(-sASYNCIFY=1 -sASYNCIFY_IMPORTS=[aacdjs_wait_input] "-sASYNCIFY_ONLY=[$asyncify_only]")
# The loader runs in browsers, workers and Node alike: the package hands it
# the wasm bytes (wasmBinary), so it never looks for a file or the network.
link=(-O3 -sMODULARIZE=1 -sEXPORT_NAME=createAacdModule -sENVIRONMENT=web -sFILESYSTEM=0
      -sALLOW_MEMORY_GROWTH=1 -sTOTAL_STACK=1048576 -sINITIAL_MEMORY=4194304 -sMALLOC=emmalloc
      -sEXPORTED_FUNCTIONS="$exports" -sEXPORTED_RUNTIME_METHODS=[] -sINCOMING_MODULE_JS_API=[wasmBinary,instantiateWasm]
      "${asyncify[@]}" --js-library "$here/src/library.js")
for v in plain simd; do
  if [ -f "$out/$v/aacd.js" ] && [ -z "$(find "$out/$v" "$here/src/library.js" "$here/build.sh" -newer "$out/$v/aacd.js" \
       \( -name '*.o' -o -name library.js -o -name build.sh \) -print -quit)" ]; then
    cp "$out/$v/aacd.wasm" "$here/dist/aacd-$v.wasm"
    continue
  fi
  # shellcheck disable=SC2086
  em++ ${variant_flags[$v]} "${link[@]}" "$out/$v"/*.o -o "$out/$v/aacd.js"
  cp "$out/$v/aacd.wasm" "$here/dist/aacd-$v.wasm"
done
# One loader serves both: the two builds import and export the same names.
if ! cmp -s "$out/plain/aacd.js" "$out/simd/aacd.js"; then
  echo "js/build.sh: the plain and SIMD builds need different loaders" >&2
  diff "$out/plain/aacd.js" "$out/simd/aacd.js" | head >&2
  exit 1
fi
glue="$out/simd/aacd.js"
{ echo "// Generated by js/build.sh from emscripten's loader: do not edit."; cat "$glue"; echo "export default createAacdModule;"; } \
  | grep -v '^if (typeof exports' | grep -v "^  module.exports\|^else if (typeof define\|^  define(\[\]\|^else if (typeof exports\|^  exports\[" \
  > "$here/dist/glue.mjs"
{ echo "// Generated by js/build.sh from emscripten's loader: do not edit."; cat "$glue"; } > "$here/dist/glue.cjs"
{ echo "// Generated by js/build.sh from js/src/api.js: do not edit."; cat "$here/src/api.js"; echo "export default createApi;"; } \
  > "$here/dist/api.mjs"
{ echo "// Generated by js/build.sh from js/src/api.js: do not edit."; cat "$here/src/api.js"; echo "module.exports = createApi;"; } \
  > "$here/dist/api.cjs"
ls -l "$here/dist"
