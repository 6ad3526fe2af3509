#!/usr/bin/env bash
# Scan throughput with thumbnails made beside it against the scan alone, on one recorder image from the page cache:
#  1. bench_thumbnails: the scanner's own time from start to end, with the thumbnail maker running beside it and
#     without (the target: the scan loses at most 5 %), and the time until the last thumbnail;
#  2. vistrel-cli scan against scan --no-thumbnails, whole runs: what a user waits for, the command waiting for the
#     last thumbnail after the scan.
# Runs alternate. A page-cache scan is many times faster than any disk, so thumbnails are made after its end here
# that a disk-bound scan has long made while it reads.
# usage: bench/thumbnail-throughput.sh [BUILD_DIR] [SIZE] [PAIRS] [MAX_RECORDING_SECONDS]
#        (defaults: build-test 2G 5 600; a short maximum gives many short fragments, the hardest case)
#        The build needs -DVISTREL_BENCHMARKS=ON (bench_thumbnails), as scripts/test.sh configures it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
size=${2:-2G}
pairs=${3:-5}
longest=${4:-600}
cli="$build/bin/vistrel-cli"
mkimage="$build/bin/vistrel-mkimage"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$mkimage" --quiet --size "$size" --seed 7 --max-recording "$longest" "$work/image.bin"
bytes=$(stat -c %s "$work/image.bin")
cat "$work/image.bin" > /dev/null
"$build/bin/bench_thumbnails" "$work/image.bin" "$pairs"
echo "whole runs of vistrel-cli scan:"

run() { # option... -> prints: wall_seconds cpu_seconds fragments thumbnails
    rm -rf "$work/store" && mkdir "$work/store"
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$cli" -C "$work/store" scan "$@" "$work/image.bin" \
        > "$work/out" 2> /dev/null
    local fragments thumbs
    fragments=$(sed -n 's/^finished: \([0-9]*\) fragments kept.*/\1/p' "$work/out")
    thumbs=$(find "$work/store/thumb" -name '*.jpg' | wc -l)
    awk -v f="$fragments" -v t="$thumbs" '{ printf "%s %.3f %s %s\n", $1, $2 + $3, f, t }' "$work/time"
}

with=()
without=()
for i in $(seq "$pairs"); do
    # Alternate which goes first, so neither always finds the other's leftovers in the caches.
    if [ $((i % 2)) -eq 1 ]; then
        with+=("$(run)")
        without+=("$(run --no-thumbnails)")
    else
        without+=("$(run --no-thumbnails)")
        with+=("$(run)")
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

awk -v b="$bytes" -v ww="$w_wall" -v ow="$o_wall" -v wc="$w_cpu" -v oc="$o_cpu" -v f="$fragments" -v t="$thumbs" \
    -v n="$none" -v pairs="$pairs" -v longest="$longest" 'BEGIN {
    printf "image: %.2f GiB, recordings up to %d s, %d pairs, page cache warm\n", b / 1073741824, longest, pairs
    printf "fragments kept: %d; thumbnails written: %d with, %d without\n", f, t, n
    printf "scan without thumbnails: median %.3f s (%.0f MB/s), CPU %.3f s\n", ow, b / ow / 1e6, oc
    printf "scan with thumbnails:    median %.3f s (%.0f MB/s), CPU %.3f s (until the last thumbnail)\n", ww, b / ww / 1e6, wc
    printf "whole run with/without: %.3f (thumbnails the scan outran are made before the command ends)\n", ow / ww
}'
