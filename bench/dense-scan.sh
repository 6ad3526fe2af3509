#!/usr/bin/env bash
# The scan of a dense recorder image against cat, from the page cache: four cameras of short recordings (5 to 60 s),
# about 600 kept fragments per GiB, where the cost per stored fragment shows. Runs alternate: vistrel-cli scan
# --no-thumbnails, cat, and with a second build folder (e.g. main's) its scan as well, in turns.
# Prints median whole-run ratios scan/cat, and the scan's own ratio: the run less a run of the same binary over a
# 1 MiB image (start-up, store set-up and end, which do not grow with the source).
# usage: bench/dense-scan.sh [BUILD_DIR] [BASE_BUILD_DIR] [SIZE] [ROUNDS]   (defaults: build-test, none, 1G, 9)
#        BASE_BUILD_DIR "" leaves the side-by-side run out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
base=${2:-}
size=${3:-1G}
rounds=${4:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/vistrel-mkimage" --quiet --size "$size" --seed 7 --min-recording 5 --max-recording 60 "$work/image.bin"
"$build/bin/vistrel-mkimage" --quiet --size 1M --header-size 64K --seed 7 "$work/tiny.bin"
bytes=$(stat -c %s "$work/image.bin")
cat "$work/image.bin" > /dev/null

seconds() { # command... -> wall seconds
    local start=$EPOCHREALTIME
    "$@" > /dev/null 2>&1
    local end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}
scan() { # build image -> wall seconds of a fresh scan
    rm -rf "$work/store" && mkdir "$work/store"
    seconds "$1/bin/vistrel-cli" -C "$work/store" scan --no-thumbnails "$2"
}
kept() { "$1/bin/vistrel-cli" -C "$work/store" list | grep -c '^ *[0-9]' || true; }

builds=("$build")
[ -n "$base" ] && builds+=("$base")
declare -A whole fixed
cats=()
for round in $(seq "$rounds"); do
    # Alternate which build goes first, so neither always finds the other's leftovers in the caches.
    order=("${builds[@]}")
    [ $((round % 2)) -eq 0 ] && [ ${#builds[@]} -eq 2 ] && order=("${builds[1]}" "${builds[0]}")
    for b in "${order[@]}"; do
        whole[$b]+="$(scan "$b" "$work/image.bin") "
        fixed[$b]+="$(scan "$b" "$work/tiny.bin") "
    done
    cats+=("$(seconds cat "$work/image.bin")")
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cat_wall=$(echo "${cats[*]}" | median)
printf 'image: %.2f GiB, 4 cameras, recordings of 5-60 s, %d rounds, page cache warm\n' \
    "$(awk -v b="$bytes" 'BEGIN { print b / 1073741824 }')" "$rounds"
printf 'cat: median %.3f s (%.0f MB/s)\n' "$cat_wall" "$(awk -v b="$bytes" -v c="$cat_wall" 'BEGIN { print b / c / 1e6 }')"
for b in "${builds[@]}"; do
    rm -rf "$work/store" && mkdir "$work/store"
    "$b/bin/vistrel-cli" -C "$work/store" scan --no-thumbnails "$work/image.bin" > /dev/null 2>&1
    w=$(echo "${whole[$b]}" | median)
    f=$(echo "${fixed[$b]}" | median)
    awk -v name="$b" -v w="$w" -v f="$f" -v c="$cat_wall" -v k="$(kept "$b")" -v bytes="$bytes" 'BEGIN {
        printf "%s: %d fragments kept (%.0f per GiB)\n", name, k, k / (bytes / 1073741824)
        printf "  scan: median %.3f s, scan/cat %.2f; fixed part (1 MiB image) %.3f s; own (scan - fixed)/cat %.2f\n", w, w / c, f, (w - f) / c
    }'
done
if [ -n "$base" ]; then
    awk -v n="$(echo "${whole[$build]}" | median)" -v o="$(echo "${whole[$base]}" | median)" \
        -v nf="$(echo "${fixed[$build]}" | median)" -v of="$(echo "${fixed[$base]}" | median)" 'BEGIN {
        printf "new/base: whole run %.2f, own part %.2f\n", n / o, (n - nf) / (o - of)
    }'
fi
