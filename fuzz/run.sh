#!/usr/bin/env bash
# Configures a clang build directory with libFuzzer, AddressSanitizer and UBSan
# and builds the fuzz targets of the BMP, JPEG and PNG readers, checks the
# saved regressions, then fuzzes the three readers in parallel for the given
# number of seconds (default 600).
# Usage: fuzz/run.sh [seconds]
set -euo pipefail
seconds=${1:-600}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${FUZZ_OUT:-$root/build/fuzz}
mkdir -p "$out/bmp-corpus" "$out/jpeg-corpus" "$out/png-corpus"

# The whole build directory is instrumented, wobble_imaging included, so that
# coverage guidance and the sanitizers see the readers themselves; the fuzz
# targets add -fsanitize=fuzzer for libFuzzer's main().
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1"
cmake -S "$root" -B "$out" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DWOBBLEGON_FUZZ=ON -DBUILD_TESTING=OFF -DWOBBLEGON_BENCH=OFF >"$out/configure.log" \
  || { cat "$out/configure.log"; echo "configuring $out failed"; exit 1; }
cmake --build "$out" --target fuzz_bmp fuzz_jpeg fuzz_png

# Every earlier finding must stay fixed.
for kind in bmp jpeg png; do
  shopt -s nullglob
  cases=("$here/regressions/$kind"/*)
  shopt -u nullglob
  if [[ ${#cases[@]} -gt 0 ]]; then "$out/fuzz_$kind" -runs=0 "${cases[@]}" >/dev/null 2>&1 \
    || { echo "regression in $kind"; "$out/fuzz_$kind" -runs=0 "${cases[@]}"; exit 1; }; fi
done

opts=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 -print_final_stats=1)
"$out/fuzz_bmp" "${opts[@]}" -max_len=4096 -dict="$here/bmp.dict" -artifact_prefix="$out/bmp-" \
  "$out/bmp-corpus" "$here/corpus/bmp" >"$out/bmp.log" 2>&1 &
bmp=$!
"$out/fuzz_jpeg" "${opts[@]}" -max_len=8192 -dict="$here/jpeg.dict" -artifact_prefix="$out/jpeg-" \
  "$out/jpeg-corpus" "$here/corpus/jpeg" >"$out/jpeg.log" 2>&1 &
jpeg=$!
"$out/fuzz_png" "${opts[@]}" -max_len=8192 -dict="$here/png.dict" -artifact_prefix="$out/png-" \
  "$out/png-corpus" "$here/corpus/png" >"$out/png.log" 2>&1 &
png=$!
status=0
wait $bmp || { status=1; echo "BMP fuzzer stopped with a finding: see $out/bmp.log"; }
wait $jpeg || { status=1; echo "JPEG fuzzer stopped with a finding: see $out/jpeg.log"; }
wait $png || { status=1; echo "PNG fuzzer stopped with a finding: see $out/png.log"; }
tail -n 3 "$out/bmp.log" "$out/jpeg.log" "$out/png.log"
exit $status
