#!/bin/sh
# Builds the libFuzzer target with clang against the library sources, and a
# seed corpus from the committed test streams.
#   fuzz/build.sh                 -> fuzz/out/fuzz_decode_frame, fuzz/out/corpus/
#   fuzz/out/fuzz_decode_frame fuzz/out/corpus -max_total_time=60
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
out="$here/out"
mkdir -p "$out/obj"
CXX=${CXX:-clang++}
SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined"
LIBFLAGS="-std=c++20 -O1 -g -fno-omit-frame-pointer -fno-exceptions -fno-rtti -I$root -I$root/hdr"
objs=""
for dir in bitstream config syntax spectral filterbank common/omx/sp/src conceal decoder; do
  for src in "$root/$dir"/*.cpp; do
    [ -e "$src" ] || continue
    obj="$out/obj/$(echo "$dir" | tr / _)_$(basename "$src" .cpp).o"
    $CXX $LIBFLAGS $SAN -c "$src" -o "$obj"
    objs="$objs $obj"
  done
done
$CXX -std=c++20 -O1 -g -I"$root" -I"$root/hdr" -fsanitize=fuzzer,address,undefined -fno-sanitize=vptr \
  -fno-sanitize-recover=undefined "$here/fuzz_decode_frame.cpp" $objs -o "$out/fuzz_decode_frame"
python3 "$here/make_corpus.py" "$root/tests/vectors" "$out/corpus"
echo "built $out/fuzz_decode_frame"
