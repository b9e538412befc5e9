#!/usr/bin/env bash
# Builds the Debian packages from the package preset and checks them as a distribution would:
# lintian (pedantic, failing on any error or warning), the installed desktop entry and AppStream
# metainfo through their own validators; then draws the documents' screenshot from the real
# window, so that the script cannot rot. A validator that is not installed is skipped with a
# note (scripts/debian-packages.txt installs them all).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package

echo "=== package: configure, build and cpack ==="
# Under scripts/run-tests.sh, the compiles and links take its job slots (scripts/job-slot.sh).
launcher="${PWD}/scripts/job-slot.sh"
cmake --preset package -DVELMORA_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER="${launcher}" -DCMAKE_CXX_LINKER_LAUNCHER="${launcher}" >/dev/null
cmake --build --preset package -j "$(nproc)"
rm -f "$build"/*.deb
cpack --preset package >/dev/null
packages=("$build"/*.deb)
printf '%s\n' "${packages[@]}"

have() {
    command -v "$1" >/dev/null || {
        echo "($1 is not installed: skipped)"
        return 1
    }
}

if have lintian; then
    echo "=== lintian ==="
    # Lintian warns that it runs as root, as it does in CI; that line is not a finding.
    lintian -EvIL +pedantic --fail-on error,warning "${packages[@]}" \
        2> >(grep -v 'running with root privileges' >&2)
fi

# The desktop files as the window package installs them, so that what is checked is what ships.
installed="$build/installed-window"
rm -rf "$installed"
dpkg-deb -x "$build"/velmora-downloader_*.deb "$installed"

if have desktop-file-validate; then
    echo "=== desktop-file-validate ==="
    desktop-file-validate "$installed"/usr/share/applications/*.desktop
fi

if have appstreamcli; then
    # The metainfo with the entry and the icons it names, beside it in the tree.
    echo "=== appstreamcli validate-tree ==="
    appstreamcli validate-tree --no-net --explain "$installed"
fi

echo "=== screenshot ==="
bash scripts/make-screenshot.sh "$build/screenshot.png"
