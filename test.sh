#!/usr/bin/env bash
# Installs what is missing, checks the format (scripts/check-format.sh), builds with assertions on and warnings as
# errors, and runs every test; then the fast reliability runs: every test under ASan+UBSan, the threaded ones under
# TSan, each fuzz target for 60 s (scripts/reliability.sh --ci).
# VISTREL_RELIABILITY=0 leaves those out.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
"$root/scripts/check-format.sh"
build="${VISTREL_BUILD_DIR:-$root/build-test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVISTREL_BENCHMARKS=ON -DVISTREL_WERROR=ON ${VISTREL_CMAKE_ARGS:-}
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j"$(nproc)" ${VISTREL_CTEST_ARGS:-}
if [ "${VISTREL_RELIABILITY:-1}" != 0 ]; then
    VISTREL_RELIABILITY_BUILD="${VISTREL_RELIABILITY_BUILD:-$build-reliability}" "$root/scripts/reliability.sh" --ci
fi
