#!/usr/bin/env bash
# Scan throughput with thumbnails made beside it against the scan alone, on one recorder image from the page cache:
#  1. bench_thumbnails: the scanner's own time from start to end, with the thumbnail maker running beside it and
#     without (the target: the scan loses at most 5 %), and the time until the last thumbnail;
#  2. vistrel-cli scan against scan --no-thumbnails, whole runs: what a user waits for, the command waiting for the
#     last thumbnail after the scan (target: with / without <= 1.3), their peak RSS (target <= 64 MiB), and the
#     fragments whose start the thumbnails read from the source again (from the maker's line in rozuzav.log; an
#     uninterrupted scan makes every thumbnail from the bytes it read, so 0). With BASELINE_BUILD set (another build,
#     e.g. of main, in a folder of its own), its scan with thumbnails runs in the same alternation;
#  3. as root, where losetup is: one scan of each kind from a read-only loop device of the image, its buffers
#     flushed first, and the bytes the device was asked for (its read-sector counter) against its size: one pass
#     is 1.00. Thumbnails read right behind the scan would mostly come from the page cache and not show here; the
#     count in 2 does not depend on the cache.
# Runs alternate. A page-cache scan is many times faster than any disk, so thumbnails are made after its end here
# that a disk-bound scan has long made while it reads.
# usage: [BASELINE_BUILD=DIR] bench/thumbnail-throughput.sh [BUILD_DIR] [SIZE] [PAIRS] [MAX_RECORDING_SECONDS]
#        (defaults: build-test 2G 5 600; a short maximum gives many short fragments, the hardest case: 1G with 60
#        gives some 540 fragments)
#        The build needs -DVISTREL_BENCHMARKS=ON (bench_thumbnails), as scripts/test.sh configures it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
size=${2:-2G}
pairs=${3:-5}
longest=${4:-600}
cli="$build/bin/vistrel-cli"
mkimage="$build/bin/vistrel-mkimage"
baseline=${BASELINE_BUILD:-}
work=$(mktemp -d)
loop=
cleanup() {
    [ -n "$loop" ] && losetup -d "$loop"
    rm -rf "$work"
}
trap cleanup EXIT

"$mkimage" --quiet --size "$size" --seed 7 --max-recording "$longest" "$work/image.bin"
bytes=$(stat -c %s "$work/image.bin")
cat "$work/image.bin" > /dev/null
"$build/bin/bench_thumbnails" "$work/image.bin" "$pairs"
echo "whole runs of vistrel-cli scan:"

run() { # cli option... -> prints: wall_seconds cpu_seconds fragments thumbnails peak_rss_kib source_reads
    local tool=$1
    shift
    rm -rf "$work/store" && mkdir "$work/store"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$tool" -C "$work/store" scan "$@" "$work/image.bin" \
        > "$work/out" 2> /dev/null
    local fragments thumbs reads
    fragments=$(sed -n 's/^finished: \([0-9]*\) fragments kept.*/\1/p' "$work/out")
    thumbs=$(find "$work/store/thumb" -name '*.jpg' | wc -l)
    # A build without the line (one from before the scan kept its bytes) read every fragment's start again.
    reads=$(sed -n 's/.*thumbnails: .*; \([0-9]*\) fragments read from the source.*/\1/p' "$work/store/rozuzav.log")
    [ -z "$reads" ] && reads=$thumbs
    awk -v f="$fragments" -v t="$thumbs" -v r="$reads" '{ printf "%s %.3f %s %s %s %s\n", $1, $2 + $3, f, t, $4, r }' \
        "$work/time"
}

with=()
without=()
old=()
for i in $(seq "$pairs"); do
    # Alternate which goes first, so neither always finds the other's leftovers in the caches.
    if [ $((i % 2)) -eq 1 ]; then
        with+=("$(run "$cli")")
        without+=("$(run "$cli" --no-thumbnails)")
        [ -n "$baseline" ] && old+=("$(run "$baseline/bin/vistrel-cli")")
    else
        [ -n "$baseline" ] && old+=("$(run "$baseline/bin/vistrel-cli")")
        without+=("$(run "$cli" --no-thumbnails)")
        with+=("$(run "$cli")")
    fi
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column() { printf '%s\n' "${@:2}" | awk -v c="$1" '{ print $c }' | median; }
w_wall=$(column 1 "${with[@]}")
o_wall=$(column 1 "${without[@]}")
w_cpu=$(column 2 "${with[@]}")
o_cpu=$(column 2 "${without[@]}")
fragments=$(column 3 "${with[@]}")
thumbs=$(column 4 "${with[@]}")
none=$(column 4 "${without[@]}")
w_rss=$(column 5 "${with[@]}")
o_rss=$(column 5 "${without[@]}")
w_reads=$(printf '%s\n' "${with[@]}" | awk '{ print $6 }' | sort -n | tail -n 1)

awk -v b="$bytes" -v ww="$w_wall" -v ow="$o_wall" -v wc="$w_cpu" -v oc="$o_cpu" -v f="$fragments" -v t="$thumbs" \
    -v n="$none" -v pairs="$pairs" -v longest="$longest" 'BEGIN {
    printf "image: %.2f GiB, recordings up to %d s, %d pairs, page cache warm\n", b / 1073741824, longest, pairs
    printf "fragments kept: %d; thumbnails written: %d with, %d without\n", f, t, n
    printf "scan without thumbnails: median %.3f s (%.0f MB/s), CPU %.3f s\n", ow, b / ow / 1e6, oc
    printf "scan with thumbnails:    median %.3f s (%.0f MB/s), CPU %.3f s (until the last thumbnail)\n", ww, b / ww / 1e6, wc
    printf "whole run with / without: %.3f (target <= 1.3; thumbnails the scan outran are made before the command ends)\n", ww / ow
}'
awk -v w="$w_rss" -v o="$o_rss" -v r="$w_reads" -v t="$thumbs" 'BEGIN {
    printf "peak RSS: median %.1f MiB with thumbnails, %.1f MiB without (target <= 64 MiB)\n", w / 1024, o / 1024
    printf "fragments whose start the thumbnails read from the source again: at most %d of %d in a run (target 0)\n", r, t
}'
if [ -n "$baseline" ]; then
    b_wall=$(column 1 "${old[@]}")
    b_rss=$(column 5 "${old[@]}")
    awk -v bw="$b_wall" -v ww="$w_wall" -v ow="$o_wall" -v br="$b_rss" 'BEGIN {
        printf "baseline scan with thumbnails: median %.3f s, peak RSS %.1f MiB; baseline / this: %.2f, baseline with / this without: %.3f\n", bw, br / 1024, bw / ww, bw / ow
    }'
fi

if [ "$(id -u)" -eq 0 ] && command -v losetup > /dev/null; then
    loop=$(losetup -f --show -r "$work/image.bin")
    stat_file=/sys/block/$(basename "$loop")/stat
    passes() { # option... -> bytes the device was asked for / its size
        blockdev --flushbufs "$loop"
        local before after
        before=$(awk '{ print $3 }' "$stat_file")
        rm -rf "$work/store" && mkdir "$work/store"
        "$cli" -C "$work/store" scan "$@" "$loop" > /dev/null 2>&1
        after=$(awk '{ print $3 }' "$stat_file")
        awk -v s=$((after - before)) -v b="$bytes" 'BEGIN { printf "%.3f", s * 512 / b }'
    }
    echo "loop device $loop, read-only: passes over it with thumbnails $(passes), without $(passes --no-thumbnails)"
fi
