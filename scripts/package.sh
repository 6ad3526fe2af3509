#!/usr/bin/env bash
# Installs what is missing, builds Vistrel without its tests in build-package/ and makes the Debian package there:
# both programs, their manual pages, the desktop entry, icons, AppStream metainfo and bash completion.
#   scripts/package.sh          then: sudo apt install ./build-package/vistrel_VERSION_ARCH.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${VISTREL_BUILD_DIR:-$root/build-package}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/vistrel_*.deb
