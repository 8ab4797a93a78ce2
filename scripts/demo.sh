#!/usr/bin/env bash
# Installs what is missing, builds the optimised configuration and starts the
# demo in the folder that holds its two meshes. On a machine without a
# display it runs the demo under Xvfb for a few seconds instead, saves a
# screenshot, ends the demo with Esc and says where the screenshot is.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build window
cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc)" --target linear-octree-demo
demo_dir="$PWD/build/release/demo"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  cd "$demo_dir"
  exec ./linear-octree-demo
fi

scripts/install-deps.sh test
screenshot="$PWD/build/release/demo-screenshot.png"
seconds="${DEMO_SECONDS:-5}"
echo "No display: running the demo under Xvfb for $seconds seconds."
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  set -u
  cd "$1"
  ./linear-octree-demo &
  demo=$!
  sleep "$2"
  import -window root "$3"
  xdotool search --sync --onlyvisible --name . key Escape 2> /dev/null || xdotool key Escape
  wait "$demo"
' _ "$demo_dir" "$seconds" "$screenshot"
echo "Screenshot: $screenshot"
