#!/usr/bin/env bash
# Installs the Debian packages listed in deps/debian-packages.txt that are missing.
# usage: scripts/setup.sh [GROUP...]   packages marked "@GROUP" in the list are installed only when GROUP is named
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
groups=" $* "
wanted=()
while read -r pkg group _; do
    [ -n "$pkg" ] || continue
    if [ -n "$group" ] && [[ "$groups" != *" ${group#@} "* ]]; then
        continue
    fi
    wanted+=("$pkg")
done < <(sed -e 's/#.*//' "$root/deps/debian-packages.txt")

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# A fresh machine has no package lists; an install without them finds nothing.
if ! $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
