#!/usr/bin/env bash
# Redraws the interface images in src/GUI/resources/ with the QPainter program src/GUI/resources/MakeImages.cpp.
# Builds only that tool, in build-images/; commit the PNGs it writes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${VISTREL_BUILD_DIR:-$root/build-images}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target vistrel-make-images
QT_QPA_PLATFORM=offscreen "$build/bin/vistrel-make-images" "$root/src/GUI/resources"
