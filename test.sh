#!/usr/bin/env bash
# Installs what is missing, checks the format (scripts/check-format.sh), builds with assertions on and warnings as
# errors, and runs every test; then the engine alone (-DVISTREL_GUI=OFF) with its tests; then the fast reliability
# runs: every test under ASan+UBSan, the threaded ones under TSan, each fuzz target for 60 s
# (scripts/reliability.sh --ci).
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
# The engine without the window, as a headless machine builds it: the layers hold without the widgets and its
# tests pass alone. Its folders are compiled as a few large files each (VISTREL_UNITY_BUILD), as the reliability
# builds are; the build above compiles every file alone, so a missing include shows there. VISTREL_ENGINE_ONLY=0
# leaves it out.
if [ "${VISTREL_ENGINE_ONLY:-1}" != 0 ]; then
    engine="$build-engine"
    cmake -S "$root" -B "$engine" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVISTREL_GUI=OFF -DVISTREL_WERROR=ON \
        -DVISTREL_UNITY_BUILD=ON
    cmake --build "$engine"
    (cd "$engine" && ctest --output-on-failure -j"$(nproc)")
fi
if [ "${VISTREL_RELIABILITY:-1}" != 0 ]; then
    VISTREL_RELIABILITY_BUILD="${VISTREL_RELIABILITY_BUILD:-$build-reliability}" "$root/scripts/reliability.sh" --ci
fi
