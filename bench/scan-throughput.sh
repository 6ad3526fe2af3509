#!/usr/bin/env bash
# Scan throughput against cat on the same recorder image, from the page cache, alternately: the scan with cameras
# apart (the default), the scan with one slot for all (--cameras off) and cat, in turns.
# Thumbnails are left out (bench/thumbnail-throughput.sh measures the scan beside them).
# Prints for each mode the median scan/cat ratio, the scan's MB/s, CPU seconds per GiB and peak RSS, the ratios of
# cameras apart to one slot, and the peak RSS of a scan of a larger sparse image (the scanner's memory must not grow
# with the source). MKIMAGE_ARGS adds options of vistrel-mkimage to the image (e.g. "--same-encoder --index").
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

# shellcheck disable=SC2086
"$mkimage" --size "$size" --seed 7 ${MKIMAGE_ARGS:-} "$work/image.bin" > /dev/null
"$mkimage" --size 256M --file-size 8G --sparse --seed 8 "$work/sparse.bin" > /dev/null
bytes=$(stat -c %s "$work/image.bin")
cat "$work/image.bin" > /dev/null

timed() { # prints: wall_seconds cpu_seconds max_rss_kib
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" > /dev/null 2>&1
    awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/time"
}

apart_runs=()
off_runs=()
cat_runs=()
for _ in $(seq "$pairs"); do
    rm -rf "$work/store" && mkdir "$work/store"
    apart_runs+=("$(timed "$cli" -C "$work/store" scan --no-thumbnails "$work/image.bin")")
    rm -rf "$work/store" && mkdir "$work/store"
    off_runs+=("$(timed "$cli" -C "$work/store" scan --no-thumbnails --cameras off "$work/image.bin")")
    cat_runs+=("$(timed cat "$work/image.bin")")
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column() { # runs..., field: the median of that field
    local field=$1
    shift
    printf '%s\n' "$@" | awk -v f="$field" '{ print $f }' | median
}
peak() {
    printf '%s\n' "$@" | awk '{ print $3 }' | sort -n | tail -n 1
}
cat_wall=$(column 1 "${cat_runs[@]}")
rm -rf "$work/store" && mkdir "$work/store"
sparse=$(timed "$cli" -C "$work/store" scan --no-thumbnails "$work/sparse.bin")

awk -v b="$bytes" -v aw="$(column 1 "${apart_runs[@]}")" -v ac="$(column 2 "${apart_runs[@]}")" \
    -v ar="$(peak "${apart_runs[@]}")" -v ow="$(column 1 "${off_runs[@]}")" -v oc="$(column 2 "${off_runs[@]}")" \
    -v orss="$(peak "${off_runs[@]}")" -v cw="$cat_wall" -v srss="$(echo "$sparse" | awk '{ print $3 }')" \
    -v pairs="$pairs" 'BEGIN {
    gib = b / 1073741824
    printf "image: %.2f GiB, %d rounds, page cache warm\n", gib, pairs
    printf "cat: median %.3f s (%.0f MB/s)\n", cw, b / cw / 1e6
    printf "cameras apart: median %.3f s (%.0f MB/s), scan/cat %.2f, CPU %.3f s per GiB, peak RSS %.1f MiB\n", aw, b / aw / 1e6, aw / cw, ac / gib, ar / 1024
    printf "one slot:      median %.3f s (%.0f MB/s), scan/cat %.2f, CPU %.3f s per GiB, peak RSS %.1f MiB\n", ow, b / ow / 1e6, ow / cw, oc / gib, orss / 1024
    printf "cameras apart / one slot: time %.2f, CPU %.2f, peak RSS %.2f (target <= 1.10 each)\n", aw / ow, ac / oc, ar / orss
    printf "ratio scan/cat (cameras apart): %.2f (target <= 1.3)\n", aw / cw
    printf "scan CPU: %.3f s per GiB (a 200 MB/s disk delivers 1 GiB in %.1f s)\n", ac / gib, 1073741824 / 200e6
    printf "peak RSS: %.1f MiB on %.2f GiB, %.1f MiB on an 8 GiB sparse image (target <= 64 MiB)\n", ar / 1024, gib, srss / 1024
}'
