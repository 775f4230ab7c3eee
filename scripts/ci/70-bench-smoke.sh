#!/usr/bin/env bash
# Keeps the benchmark programs working: a small table through the whole
# side-by-side script (which also checks the document against the plain
# converter) and one short pass of the micro-benchmarks. No figure is judged.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install libbenchmark-dev pgdbf time

# The Windows rows need a second full Windows build and minutes of Wine;
# the Windows build itself is checked by 20-windows.sh and 60-packages.sh.
SKIP_WINE=1 bench/run_benchmark.sh 20000 1
build/bench/bench/korvane_micro_benchmarks --benchmark_min_time=0.01
