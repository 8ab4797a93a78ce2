#!/usr/bin/env bash
# Measures the linear octree against brute force, Bullet and FCL on recorded
# frames of the demo and larger scenes, checks that the octree misses no
# touching pair inside its region, and writes the results to docs/: the
# tables (broad-phase-results.md), the plot (broad-phases.png) and the plot's
# data. Installs what is missing, configures and builds the release preset
# (build/release) first. Exits non-zero when a step fails or the octree
# missed a pair.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build peers

cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc)" --target broad_phase_compare

mkdir -p docs
build/release/bench/peers/broad_phase_compare --out docs > /dev/null
gnuplot -c bench/peers/plot_broad_phases.gp docs docs/broad-phases.png
echo "compare-broad-phases: wrote docs/broad-phase-results.md and docs/broad-phases.png"
