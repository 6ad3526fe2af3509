#!/usr/bin/env bash
# Installs what is missing, builds with assertions on, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
build="${VISTREL_BUILD_DIR:-$root/build-test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVISTREL_BENCHMARKS=ON ${VISTREL_CMAKE_ARGS:-}
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j"$(nproc)" ${VISTREL_CTEST_ARGS:-}
