#!/usr/bin/env bash
# Installs what is missing, checks that every C++ file is formatted with the
# project's .clang-format, then builds and runs every test three times:
# optimised, under AddressSanitizer + UndefinedBehaviorSanitizer (errors
# fatal, leak checking on) and under ThreadSanitizer (for the queries and
# walks that run on several threads); then cross-builds the Windows program
# and its tests with mingw-w64 and runs them under Wine. Exits non-zero when
# any test fails.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

scripts/install-deps.sh build window test windows || exit 1

jobs=$(nproc)
status=0
summaries=()

echo "== format"
if ! scripts/check-format.sh; then
  status=1
  summaries+=("format: files not formatted (scripts/check-format.sh --fix)")
fi
for preset in release asan tsan windows; do
  echo "== $preset: configure and build"
  if ! cmake --preset "$preset" > /dev/null || ! cmake --build --preset "$preset" -j "$jobs"; then
    echo "== $preset: build failed" >&2
    status=1
    summaries+=("$preset: build failed")
    continue
  fi
  echo "== $preset: test"
  log="build/$preset/ctest.log"
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
  summaries+=("$preset: $(grep -E 'tests passed' "$log" | tail -n 1)")
done

echo "== summary"
for line in "${summaries[@]:0:${#summaries[@]}-1}"; do echo "$line"; done
last="${summaries[-1]}"
echo "${last#*: }"
exit "$status"
