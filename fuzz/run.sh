#!/bin/sh
# Builds the .x reader's libFuzzer target with clang and runs it.
#
#   fuzz/run.sh [seconds]        (default 60)
#
# Build directory: build/fuzz, or $FUZZ_BUILD_DIR. The seeds are the .x
# files that must load (tests/data/xfiles, in every form, and assets/); what the fuzzer
# finds new goes to <build>/x_file_corpus and any crash, leak or timeout input
# to <build>/crash-*, leak-*, timeout-*.
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
testdata=$root/tests/data/xfiles

cmake -S "$root" -B "$build" \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOCTREE_DEMO_FUZZ=ON \
  -DOCTREE_DEMO_BUILD_TESTS=OFF \
  -DOCTREE_DEMO_BUILD_BENCH=OFF \
  -DOCTREE_DEMO_BUILD_TOOLS=OFF
cmake --build "$build" --target x_file_fuzzer -j "$(nproc)"

seeds=$build/x_file_seeds
corpus=$build/x_file_corpus
mkdir -p "$seeds" "$corpus"
for f in test_cube_text.x test.x kwxport_test_cubewithvcolors.x anim_test.x Testwuson.X BCN_Epileptic.X \
         test_cube_binary.x fromtruespace_bin32.x test_cube_compressed.x; do
  cp "$testdata/$f" "$seeds/"
done
cp "$root/assets/Ball.x" "$root/assets/Wall.x" "$seeds/"

# Inputs up to 16 KiB (the large seeds are cut there); any allocation above
# 512 MB for such an input is a fault, and so is a run over 10 seconds.
exec "$build/fuzz/x_file_fuzzer" \
  -max_total_time="$seconds" \
  -max_len=16384 \
  -timeout=10 \
  -rss_limit_mb=2048 \
  -malloc_limit_mb=512 \
  -dict="$root/fuzz/x_file.dict" \
  -artifact_prefix="$build/" \
  -print_final_stats=1 \
  "$corpus" "$seeds"
