#!/usr/bin/env bash
# A scan of frames packed as densely as noise gives them: a time-stamped frame, then 9-byte frames every 16 bytes.
# Such frames must not grow one fragment's extent list with the source. Prints the scan's time and peak RSS, the
# fragments kept and the size of the store's extent file (Save/fragment_2) beside the source's frame count; then the
# same for 17-byte time-stamped frames every 32 bytes, whose pieces one slot for all keeps. Each with cameras apart
# (the default: frames without a picture between gaps are fragments of their own) and with one slot for all.
# With "thumbnails" as third argument the scans make thumbnails, as they do by default: the scanner then keeps the
# start of every open fragment for them, within its caps.
# usage: bench/hostile-scan.sh [BUILD_DIR] [SIZE] [thumbnails]     (defaults: build-test 256M, no thumbnails)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
size=${2:-256M}
thumbnails=--no-thumbnails
[ "${3:-}" = thumbnails ] && thumbnails=
cli="$build/bin/vistrel-cli"
mkdense="$build/bin/bench_dense_frame_image"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scan() { # layout option, label, cameras (apart or off)
    frames=$("$mkdense" $1 "$size" "$work/image.bin" | awk '{ print $1 }')
    rm -rf "$work/store" && mkdir "$work/store"
    status=0
    /usr/bin/time -f '%e %M' -o "$work/time" "$cli" -C "$work/store" scan $thumbnails --cameras "$3" \
        "$work/image.bin" > "$work/out" 2>&1 || status=$?
    kept=$(sed -n 's/.*: \([0-9]*\) fragments kept.*/\1/p' "$work/out" | tail -n 1)
    extents=$(stat -c %s "$work/store/Save/fragment_2" 2> /dev/null || echo 0)
    awk -v label="$2" -v b="$(stat -c %s "$work/image.bin")" -v f="$frames" -v k="${kept:-?}" -v e="$extents" \
        -v status="$status" '{
        printf "%s: %.0f MiB, %d frames, exit %d\n", label, b / 1048576, f, status
        printf "  scan %.1f s, peak RSS %.1f MiB (target <= 64 MiB)\n", $1, $2 / 1024
        printf "  %s fragments kept, Save/fragment_2 %d bytes (%.2f%% of 16 bytes per frame)\n", k, e, 100 * e / (16 * f)
    }' "$work/time"
}

scan "" "9-byte frames every 16 bytes, cameras apart" apart
scan "" "9-byte frames every 16 bytes, one slot" off
scan --timed "17-byte time-stamped frames every 32 bytes, cameras apart" apart
scan --timed "17-byte time-stamped frames every 32 bytes, one slot" off
