#!/usr/bin/env bash
# Makes a small recorder disk image to try Vistrel on: 64 MiB (and a few bytes, as real disks rarely end on a
# block boundary) with four cameras' recordings, and its ground truth next to it.
#   scripts/make-demo-image.sh [IMAGE] [VERSION-CODE]
# IMAGE defaults to build/demo/recorder-demo.img; VERSION-CODE is 7 (WFS 0.2, the default), 8 (0.3) or 9 (0.4),
# the encoding version to pick when scanning it. Time stamps are written in this machine's local time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VISTREL_BUILD_DIR:-$root/build}"
image="${1:-$build/demo/recorder-demo.img}"
version="${2:-7}"

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vistrel-mkimage >/dev/null
mkdir -p "$(dirname "$image")"
"$build/bin/vistrel-mkimage" --version "$version" --size $((64 * 1024 * 1024 + 10621)) --cameras 4 --seed 2024 \
    --start 2024-03-08T08:00:00 "$image"
