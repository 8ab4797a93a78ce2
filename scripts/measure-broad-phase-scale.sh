#!/usr/bin/env bash
# Measures how the broad phases grow from 10^3 to 10^6 spheres (the flat
# engine's two modes, the reference octree, FCL, Bullet, two sort-and-sweeps
# and brute force on the same frames), checks every frame's counts against a
# second method, and writes the results to docs/: the tables
# (broad-phase-scale-results.md), the long replays at 10^6
# (broad-phase-scale-long.md), the log-log plot (broad-phase-scale.png) and
# its data. Installs what is missing, configures and builds the release preset
# (build/release) first. The run is pinned to one processor (BENCH_CPU, default
# the last one) and takes about 45 minutes, most of it the 10^6 sizes. Exits
# non-zero when a step fails or a count differed from its check.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build peers

cmake --preset release > /dev/null
cmake --build --preset release -j 4 --target broad_phase_scale

cpu="${BENCH_CPU:-$(($(nproc) - 1))}"
mkdir -p docs
taskset -c "$cpu" build/release/bench/peers/broad_phase_scale --out docs > /dev/null
taskset -c "$cpu" build/release/bench/peers/broad_phase_scale --long --out docs > /dev/null
gnuplot -c bench/peers/plot_broad_phase_scale.gp docs docs/broad-phase-scale.png
echo "measure-broad-phase-scale: wrote docs/broad-phase-scale-results.md, docs/broad-phase-scale-long.md and docs/broad-phase-scale.png"
