#!/usr/bin/env bash
# octree-sim prints, byte for byte, the committed output of its Linux build
# for the same options: the scene, the motion and the statistics agree on
# every system that builds it (the Windows build runs this under Wine).
#
#   octree_sim_output_test.sh EXPECTED OCTREE_SIM [...]
set -u
expected="$1"
shift
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
"$@" --frames 600 --seed 1 > "$actual" 2> /dev/null || { echo "FAIL: octree-sim ended with status $?"; exit 1; }
if ! cmp "$expected" "$actual"; then
  diff "$expected" "$actual" | head -n 20
  echo "FAIL: the output differs from $expected"
  exit 1
fi
echo "octree-sim --frames 600 --seed 1: the committed output, byte for byte"
