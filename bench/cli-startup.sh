#!/usr/bin/env bash
# What vistrel-cli costs before it does anything: the shared objects the dynamic loader initialises (LD_DEBUG=libs)
# for `--version` and for `list` on a small store, the median time of `vistrel-cli --version` against
# `git --version` in alternating runs, as a ratio, and the median time of `scan --no-thumbnails` of a 1 MiB recorder
# image. BASELINE names another vistrel-cli (e.g. one built from main in a folder of its own), measured the same way
# in the same rounds.
# usage: [BASELINE=OTHER/bin/vistrel-cli] bench/cli-startup.sh [BUILD_DIR] [RUNS]     (defaults: build-test 50)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
runs=${2:-50}
cli="$build/bin/vistrel-cli"
baseline=${BASELINE:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/vistrel-mkimage" --size 1M --header-size 64K --seed 3 "$work/image.bin" > /dev/null
mkdir "$work/store"
"$cli" -C "$work/store" scan --no-thumbnails "$work/image.bin" > /dev/null

objects() { # program arguments...: the shared objects initialised, the program's own file left out
    LD_DEBUG=libs "$@" 2>&1 > /dev/null | grep -c 'calling init: '
}
seconds() { # program arguments...: wall seconds of one run, without a process of its own to measure it
    local start=$EPOCHREALTIME
    "$@" > /dev/null 2>&1
    echo "$start $EPOCHREALTIME" | awk '{ printf "%.6f\n", $2 - $1 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

programs=("$cli")
[ -n "$baseline" ] && programs+=("$baseline")
for program in "${programs[@]}"; do
    echo "$program: $(objects "$program" --version) shared objects for --version," \
        "$(objects "$program" -C "$work/store" list) for list (target <= 40)"
done

: > "$work/git"
for program in "${programs[@]}"; do : > "$work/version.${program//\//_}"; : > "$work/scan.${program//\//_}"; done
for _ in $(seq "$runs"); do
    seconds git --version >> "$work/git"
    for program in "${programs[@]}"; do
        seconds "$program" --version >> "$work/version.${program//\//_}"
    done
done
scans=$(((runs + 4) / 5))
for _ in $(seq "$scans"); do
    for program in "${programs[@]}"; do
        rm -rf "$work/scan" && mkdir "$work/scan"
        seconds "$program" -C "$work/scan" scan --no-thumbnails "$work/image.bin" >> "$work/scan.${program//\//_}"
    done
done

git_median=$(median < "$work/git")
echo "git --version: median $(awk -v s="$git_median" 'BEGIN { printf "%.1f ms", s * 1000 }') over $runs runs"
for program in "${programs[@]}"; do
    version=$(median < "$work/version.${program//\//_}")
    scan=$(median < "$work/scan.${program//\//_}")
    awk -v p="$program" -v v="$version" -v g="$git_median" -v s="$scan" -v n="$scans" 'BEGIN {
        printf "%s --version: median %.1f ms, ratio to git --version %.1f (target <= 5)\n", p, v * 1000, v / g
        printf "%s scan --no-thumbnails of 1 MiB: median %.1f ms over %d runs\n", p, s * 1000, n
    }'
done
if [ -n "$baseline" ]; then
    awk -v a="$(median < "$work/version.${cli//\//_}")" -v b="$(median < "$work/version.${baseline//\//_}")" \
        -v c="$(median < "$work/scan.${cli//\//_}")" -v d="$(median < "$work/scan.${baseline//\//_}")" 'BEGIN {
        printf "this build / baseline: --version %.2f, 1 MiB scan %.2f\n", a / b, c / d
    }'
fi
