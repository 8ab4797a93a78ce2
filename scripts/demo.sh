#!/usr/bin/env bash
# Installs what is missing, builds the optimised configuration and runs the
# octree benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc)" --target octree_bench
build/release/bench/octree_bench
