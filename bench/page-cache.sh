#!/usr/bin/env bash
# What a scan of a device leaves in the page cache: a recorder image behind a read-only loop device (direct I/O, so
# the loop driver does not cache the image file as well), scanned from a cold cache by vistrel-cli scan
# --no-thumbnails, and with a second build folder (e.g. main's) by that one too. Prints for each, before and after
# the scan: Buffers of /proc/meminfo (where a block device's pages are counted), Cached, an unrelated file's bytes in
# the cache (fincore; read just before the scan), and the sectors the device served (one pass reads it once).
# The device is held open meanwhile: the kernel drops a block device's pages when its last user closes it, so what a
# scan leaves is what it holds in the cache while it runs. Without memory pressure (a machine with more memory than
# the image) nothing is pushed out either way: Buffers shows what a scan would push out.
# Needs root (losetup) and fincore (util-linux); says so and exits 0 without them.
# usage: bench/page-cache.sh [BUILD_DIR] [BASE_BUILD_DIR] [SIZE]     (defaults: build-test, none, 4G)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
base=${2:-}
size=${3:-4G}
if [ "$(id -u)" -ne 0 ] || ! command -v losetup > /dev/null || ! command -v fincore > /dev/null; then
    echo "page-cache.sh: needs root, losetup and fincore (util-linux); nothing measured"
    exit 0
fi
work=$(mktemp -d)
device=
hold=
cleanup() {
    [ -n "$hold" ] && exec {hold}<&-
    [ -n "$device" ] && losetup -d "$device"
    rm -rf "$work"
}
trap cleanup EXIT

"$build/bin/vistrel-mkimage" --quiet --size "$size" --seed 7 --min-recording 5 --max-recording 60 "$work/image.bin"
dd if=/dev/zero of="$work/unrelated.bin" bs=1M count=512 status=none
if ! device=$(losetup -f --show -r --direct-io=on "$work/image.bin" 2> /dev/null); then
    device=
    echo "page-cache.sh: no loop device could be set up; nothing measured"
    exit 0
fi
name=$(basename "$device")
exec {hold}< "$device"
# The image file itself was just written: out of the cache, so that only the device's pages count.
dd if="$work/image.bin" iflag=nocache count=0 status=none

resident() { fincore --bytes --noheadings --output RES "$1" | tr -d ' '; }
meminfo() { awk -v f="$1:" '$1 == f { printf "%.0f\n", $2 * 1024 }' /proc/meminfo; }
sectors() { awk '{ print $3 }' "/sys/block/$name/stat"; }
mib() { awk -v b="$1" 'BEGIN { printf "%.0f MiB", b / 1048576 }'; }

bytes=$(blockdev --getsize64 "$device")
printf 'device %s: %s, a recorder image (4 cameras, short recordings), read-only, direct I/O\n' "$device" "$(mib "$bytes")"
for b in "$build" ${base:+"$base"}; do
    dd if="$device" iflag=nocache count=0 status=none
    cat "$work/unrelated.bin" > /dev/null
    rm -rf "$work/store" && mkdir "$work/store"
    d0=$(meminfo Buffers) c0=$(meminfo Cached) u0=$(resident "$work/unrelated.bin") s0=$(sectors)
    start=$EPOCHREALTIME
    "$b/bin/vistrel-cli" -C "$work/store" scan --no-thumbnails "$device" > /dev/null 2>&1
    end=$EPOCHREALTIME
    d1=$(meminfo Buffers) c1=$(meminfo Cached) u1=$(resident "$work/unrelated.bin") s1=$(sectors)
    echo "$b: scan $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f s", e - s }')"
    echo "  Buffers (block devices):  $(mib "$d0") before, $(mib "$d1") after ($(mib $((d1 - d0))) more)"
    echo "  Cached:                   $(mib "$c0") before, $(mib "$c1") after"
    echo "  unrelated file cached:    $(mib "$u0") before, $(mib "$u1") after (of 512 MiB)"
    awk -v s=$((s1 - s0)) -v b="$bytes" 'BEGIN {
        printf "  device read:              %.0f MiB (%.3f passes)\n", s * 512 / 1048576, s * 512 / b }'
done
