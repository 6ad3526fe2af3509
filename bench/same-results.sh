#!/usr/bin/env bash
# Whether two builds find the same fragments: each recorder layout below scanned by both, with cameras apart and
# with --cameras off, and `vistrel-cli list --json` and the store's fragment files (Save/fragment_1, fragment_2)
# compared byte for byte. For a change meant to be faster only, e.g. against main's build in a folder of its own.
# The first build scans from a cold page cache (the image dropped from it first), the second from a warm one, so
# what the scan drops from the cache behind it is compared as well. Exits 1 when any differs.
# usage: bench/same-results.sh BUILD_DIR BASE_BUILD_DIR [SIZE]     (default size 1G)
set -euo pipefail
build=${1:?usage: same-results.sh BUILD_DIR BASE_BUILD_DIR [SIZE]}
base=${2:?usage: same-results.sh BUILD_DIR BASE_BUILD_DIR [SIZE]}
size=${3:-1G}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

layouts=(
    "default|"
    "dense 4 cameras|--min-recording 5 --max-recording 60"
    "8 cameras, index, stale|--cameras 8 --same-encoder --stale-percent 30 --index"
)
failed=0
for layout in "${layouts[@]}"; do
    name=${layout%%|*}
    # shellcheck disable=SC2086
    "$build/bin/vistrel-mkimage" --quiet --size "$size" --seed 7 ${layout#*|} "$work/image.bin"
    sync "$work/image.bin" # written pages are not dropped before they are on the disk
    for cameras in apart off; do
        for b in "$build" "$base"; do
            side=$([ "$b" = "$build" ] && echo new || echo base)
            [ "$side" = new ] && dd if="$work/image.bin" iflag=nocache count=0 status=none
            rm -rf "${work:?}/$side" && mkdir "$work/$side"
            "$b/bin/vistrel-cli" -C "$work/$side" scan --no-thumbnails --cameras "$cameras" "$work/image.bin" \
                > /dev/null 2>&1
            "$b/bin/vistrel-cli" -C "$work/$side" list --json > "$work/$side.json"
        done
        same=yes
        cmp -s "$work/new.json" "$work/base.json" || same=no
        for file in fragment_1 fragment_2; do
            cmp -s "$work/new/Save/$file" "$work/base/Save/$file" || same=no
        done
        printf '%-24s cameras %-5s %6d fragments: %s\n' "$name" "$cameras" \
            "$(grep -c '"id"' "$work/new.json" || true)" "$([ $same = yes ] && echo identical || echo DIFFERENT)"
        [ $same = yes ] || failed=1
    done
done
exit $failed
