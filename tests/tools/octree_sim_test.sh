#!/usr/bin/env bash
# octree-sim: the same seed prints the same bytes; bad command lines are
# refused with the usage and status 2; output that cannot be written is an
# error (status 1, one line on standard error), also when SIGPIPE is ignored.
#
#   octree_sim_test.sh OCTREE_SIM [...]   the tool's command (under Wine: the runner, then the .exe)
set -u
sim=("$@")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

first=$("${sim[@]}" --frames 200 --seed 12345 --every 50 2> /dev/null) || fail "run with seed 12345 failed"
second=$("${sim[@]}" --frames 200 --seed 12345 --every 50 2> /dev/null) || fail "second run failed"
[[ "$first" == "$second" ]] || fail "same seed, different output"
[[ "$(head -n 1 <<< "$first")" == "octree-sim: seed 12345, 200 frames, 500 spheres" ]] || fail "header: $(head -n 1 <<< "$first")"
[[ $(grep -c '^Sphere Number = 500  Collision Check Number = [0-9]*  Optimaization = [0-9.]* ％  Counter = [0-9]*$' <<< "$first") -eq 4 ]] ||
  fail "expected 4 statistics lines in the overlay's wording"
grep -q '^frames: 200$' <<< "$first" || fail "summary lacks the frame count"
other=$("${sim[@]}" --frames 200 --seed 54321 --every 50 2> /dev/null)
[[ "$first" != "$other" ]] || fail "different seeds, same output"

for args in "--frames" "--frames x" "--frames 0" "--frames -5" "--seed 4294967296" "--every 1.5" "--bogus" "extra"; do
  # shellcheck disable=SC2086
  "${sim[@]}" $args > /dev/null 2> err.txt
  status=$?
  [[ $status -eq 2 ]] || fail "'$args' gave status $status, expected 2"
  grep -q '^usage: octree-sim' err.txt || fail "'$args' printed no usage"
done
rm -f err.txt

"${sim[@]}" --frames 10 --seed 1 > /dev/full 2> err.txt
status=$?
[[ $status -eq 1 ]] || fail "> /dev/full gave status $status, expected 1"
[[ $(wc -l < err.txt) -eq 1 ]] && grep -q '^octree-sim: ' err.txt || fail "> /dev/full: stderr not one octree-sim line: $(cat err.txt)"
# With SIGPIPE ignored, a closed pipe shows only as failing writes; the run
# must stop there rather than simulate every frame.
first_line=$(trap '' PIPE; "${sim[@]}" --frames 20000 --seed 1 --every 1 2> err.txt | head -n 1; echo "status ${PIPESTATUS[0]}" >> err.txt)
[[ "$first_line" == "octree-sim: seed 1, 20000 frames, 500 spheres" ]] || fail "| head -1 printed: $first_line"
grep -q '^status 1$' err.txt || fail "| head -1: $(tail -n 1 err.txt), expected status 1"
[[ $(grep -c '^octree-sim: ' err.txt) -eq 1 && $(grep -vc '^Engine = ' err.txt) -eq 2 ]] || fail "| head -1: stderr not one octree-sim line: $(cat err.txt)"
rm -f err.txt

# Standard error: the engine line after each statistics line, then the mean
# (Windows ends its lines with CR LF).
for engine in reference flat; do
  "${sim[@]}" --frames 130 --seed 1 --every 60 --engine $engine 2>&1 > /dev/null | tr -d '\r' > err.txt
  [[ ${PIPESTATUS[0]} -eq 0 ]] || fail "--engine $engine failed"
  [[ $(grep -cE "^Engine = $engine octree, [0-9]+ us a frame\$" err.txt) -eq 2 && $(wc -l < err.txt) -eq 3 ]] \
    || fail "--engine $engine: stderr is not two engine lines and the mean: $(cat err.txt)"
  tail -n 1 err.txt | grep -q '^time per frame: ' || fail "--engine $engine: no time per frame at the end"
done
rm -f err.txt

[[ $failures -eq 0 ]] && echo "octree-sim: all checks passed"
exit $((failures != 0))
