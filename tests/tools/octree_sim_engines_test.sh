#!/usr/bin/env bash
# octree-sim prints the same bytes on both octree engines, for several seeds.
#
#   octree_sim_engines_test.sh OCTREE_SIM [...]   the tool's command (under Wine: the runner, then the .exe)
set -u
sim=("$@")
failures=0
for seed in 1 2026 31337 4294967295; do
  reference=$("${sim[@]}" --frames 1000 --seed "$seed" --every 10 --engine reference 2> /dev/null) || { echo "FAIL: reference run, seed $seed"; failures=$((failures + 1)); }
  flat=$("${sim[@]}" --frames 1000 --seed "$seed" --every 10 --engine flat 2> /dev/null) || { echo "FAIL: flat run, seed $seed"; failures=$((failures + 1)); }
  [[ "$flat" == "$reference" ]] || { echo "FAIL: seed $seed: the engines print differently"; diff <(echo "$reference") <(echo "$flat") | head -5; failures=$((failures + 1)); }
done
default=$("${sim[@]}" --frames 300 --seed 7 --every 10 2> /dev/null)
reference=$("${sim[@]}" --frames 300 --seed 7 --every 10 --engine reference 2> /dev/null)
[[ "$default" == "$reference" ]] || { echo "FAIL: the default engine is not the reference"; failures=$((failures + 1)); }
for engine in "" "fast" "Flat"; do
  "${sim[@]}" --engine $engine > /dev/null 2>&1
  status=$?
  [[ $status -eq 2 ]] || { echo "FAIL: --engine '$engine' gave status $status, expected 2"; failures=$((failures + 1)); }
done
[[ $failures -eq 0 ]] && echo "octree-sim engines: all checks passed"
exit $((failures != 0))
