#!/usr/bin/env bash
# Scan throughput against cat on the same recorder image, from the page cache, alternately.
# Thumbnails are left out (bench/thumbnail-throughput.sh measures the scan beside them).
# Prints the median scan/cat ratio, the scan's MB/s, CPU seconds per GiB and peak RSS, and the peak RSS of a scan of
# a larger sparse image (the scanner's memory must not grow with the source).
# usage: bench/scan-throughput.sh [BUILD_DIR] [SIZE] [PAIRS]     (defaults: build-test 2G 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
size=${2:-2G}
pairs=${3:-3}
cli="$build/bin/vistrel-cli"
mkimage="$build/bin/vistrel-mkimage"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$mkimage" --size "$size" --seed 7 "$work/image.bin" > /dev/null
"$mkimage" --size 256M --file-size 8G --sparse --seed 8 "$work/sparse.bin" > /dev/null
bytes=$(stat -c %s "$work/image.bin")
cat "$work/image.bin" > /dev/null

timed() { # prints: wall_seconds cpu_seconds max_rss_kib
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" > /dev/null 2>&1
    awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/time"
}

scan_runs=()
cat_runs=()
for _ in $(seq "$pairs"); do
    rm -rf "$work/store" && mkdir "$work/store"
    scan_runs+=("$(timed "$cli" -C "$work/store" scan --no-thumbnails "$work/image.bin")")
    cat_runs+=("$(timed cat "$work/image.bin")")
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
scan_wall=$(printf '%s\n' "${scan_runs[@]}" | awk '{ print $1 }' | median)
cat_wall=$(printf '%s\n' "${cat_runs[@]}" | awk '{ print $1 }' | median)
scan_cpu=$(printf '%s\n' "${scan_runs[@]}" | awk '{ print $2 }' | median)
scan_rss=$(printf '%s\n' "${scan_runs[@]}" | awk '{ print $3 }' | sort -n | tail -n 1)
rm -rf "$work/store" && mkdir "$work/store"
sparse=$(timed "$cli" -C "$work/store" scan --no-thumbnails "$work/sparse.bin")

awk -v b="$bytes" -v sw="$scan_wall" -v cw="$cat_wall" -v sc="$scan_cpu" -v rss="$scan_rss" \
    -v srss="$(echo "$sparse" | awk '{ print $3 }')" -v pairs="$pairs" 'BEGIN {
    gib = b / 1073741824
    printf "image: %.2f GiB, %d pairs, page cache warm\n", gib, pairs
    printf "scan: median %.3f s (%.0f MB/s), cat: median %.3f s (%.0f MB/s)\n", sw, b / sw / 1e6, cw, b / cw / 1e6
    printf "ratio scan/cat: %.2f (target <= 1.3)\n", sw / cw
    printf "scan CPU: %.3f s per GiB (a 200 MB/s disk delivers 1 GiB in %.1f s)\n", sc / gib, 1073741824 / 200e6
    printf "peak RSS: %.1f MiB on %.2f GiB, %.1f MiB on an 8 GiB sparse image (target <= 64 MiB)\n", rss / 1024, gib, srss / 1024
}'
