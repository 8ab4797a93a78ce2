#!/usr/bin/env bash
# The Windows build as a user starts it, under Wine on a private 800 x 600
# Xvfb screen (run this script under xvfb-run): what the screen shows, the
# pace of the frame counter, the octree view's keys, Esc, a missing Wall.x,
# and that it is built as a Windows (GUI) program. Every wait is bounded and
# every Wine run has a time limit, so a misbehaving Wine fails the test
# instead of hanging it.
#
#   windows_end_to_end_test.sh DEMO.exe MESH_DIR READ_COUNTER RUN_UNDER_WINE PREFIX
#
# PREFIX is the test's own: its wineserver starts on this screen and ends
# with the test.
set -u
demo="$1" meshes="$2" read_counter="$3" wine_run="$4" prefix="$5"
title="線形8分木衝突判定サンプルプログラム"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
  "$wine_run" "$prefix" --stop
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/full" "$work/no-wall"
cp "$demo" "$meshes/Wall.x" "$meshes/Ball.x" "$work/full/"
cp "$demo" "$meshes/Ball.x" "$work/no-wall/"
exe=$(basename "$demo")

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# shellcheck source=tests/demo/screen_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/screen_checks.sh"

window_named() {  # window_named NAME SECONDS: waits for a visible window of that title
  for _ in $(seq $(($2 * 10))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1)
    if [[ -n "$id" ]]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

ended() {  # ended PID SECONDS: waits for the process to end
  for _ in $(seq $(($2 * 10))); do kill -0 "$1" 2> /dev/null || return 0; sleep 0.1; done
  return 1
}

# shoot_with_lines NAME: up to 8 screenshots until one shows the four lines
# (GDI text is drawn after Present, so a screenshot can fall between the two);
# keeps it as NAME.png and prints its moment.
shoot_with_lines() {
  local t
  for attempt in $(seq 8); do
    t=$(shoot "$1.png")
    if has_lines "$1.png" > /dev/null; then echo "$t"; return 0; fi
    echo "$1: screenshot $attempt lacks the lines" >&2
    sleep 0.15
  done
  has_lines "$1.png"
  return 1
}

# --- A Windows program: the GUI subsystem, so no console window opens ------
# The PE header's Subsystem field: 2 for a GUI program, 3 for a console one.
u32_at() { od -An -tu4 --endian=little -j "$2" -N 4 "$1" | tr -d ' '; }
u16_at() { od -An -tu2 --endian=little -j "$2" -N 2 "$1" | tr -d ' '; }
subsystem=$(u16_at "$demo" $(($(u32_at "$demo" 60) + 92)))
[[ "$subsystem" == 2 ]] || fail "$exe is not a GUI program (subsystem $subsystem)"

# The first start of a prefix sets it up; bounded, and not counted in the
# waits for a window below.
"$wine_run" "$prefix" --start || { echo "FAIL: the Wine prefix could not be set up"; exit 1; }

# --- A run ended with Esc ---------------------------------------------------
cd "$work/full" || exit 1
WINE_RUN_TIMEOUT=90 "$wine_run" "$prefix" "./$exe" 2> esc.err &
pid=$!
pids+=("$pid")
if ! id=$(window_named "$title" 40); then
  fail "no window titled $title appeared"
else
  sleep 2
  t1=$(shoot_with_lines first) || fail "no screenshot shows the four lines"
  sleep 4
  t2=$(shoot_with_lines second) || fail "no later screenshot shows the four lines"
  xdotool windowfocus "$id" 2> /dev/null; sleep 0.2
  # The octree view through Wine's own Direct3D: line lists in vertex colours.
  xdotool key c; sleep 0.2; xdotool key r; sleep 1
  check_root_spheres octree "$read_counter"
  # T and E: the engine line on each engine, and the legend above it.
  check_engine_keys engine "$read_counter"
  xdotool key Escape
  ended "$pid" 15 || fail "Esc did not end the demo"
  wait "$pid"; status=$?
  [[ $status -eq 0 ]] || fail "Esc ended the demo with status $status: $(cat esc.err)"

  check_scene first.png
  check_octree_view first.png octree.png
  c1=$("$read_counter" first.png) || fail "counter unreadable in the first screenshot"
  c2=$("$read_counter" second.png) || fail "counter unreadable in the second screenshot"
  if [[ -n "${c1:-}" && -n "${c2:-}" && -n "${t1:-}" && -n "${t2:-}" ]]; then
    # A floor and no ceiling: on Windows the display's vertical blank paces
    # Present, but Xvfb has none, so under Wine nothing paces the loop and it
    # runs as fast as the machine lets it (well over 100 frames a second on
    # an idle machine, about 25 on a busy one).
    check_pace "$c1" "$t1" "$c2" "$t2"
  fi
fi

# --- No Wall.x: no window and no box, a line on stderr, a failure status ----
# The program ends without a message box when a mesh does not load, so it
# ends by itself; a box or a window would keep it running past the wait.
cd "$work/no-wall" || exit 1
WINE_RUN_TIMEOUT=60 "$wine_run" "$prefix" "./$exe" 2> nowall.err &
pid=$!
pids+=("$pid")
if ! ended "$pid" 30; then
  fail "without Wall.x the demo did not end by itself"
  if box=$(window_named Error 1); then xdotool windowfocus "$box" 2> /dev/null; xdotool key Return; fi
fi
wait "$pid"; status=$?
[[ $status -ne 0 && $status -ne 124 ]] || fail "without Wall.x the demo ended with status $status"
grep -q 'linear-octree-demo: "Wall.x" could not be loaded from' nowall.err || fail "without Wall.x: $(cat nowall.err)"

[[ $failures -eq 0 ]] && echo "end to end under Wine: all checks passed"
exit $((failures != 0))
