#!/usr/bin/env bash
# Draws the program's window, filled in, into a PNG for the documents, headless: the dev
# build's window_screenshot shows the real window on Qt's offscreen platform and saves it.
#
#   bash scripts/make-screenshot.sh [OUTPUT.png]     default: docs/screenshot.png
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
output="$(realpath -m "${1:-$repo/docs/screenshot.png}")"

cd "$repo"
# Under the dev build's lock, which scripts/run-tests.sh holds while its dev step builds: two
# builds at once in one folder would compile the same files over each other.
mkdir -p build
(
    flock 9
    if [[ ! -f build/dev/CMakeCache.txt ]]; then
        cmake --preset dev >/dev/null
    fi
    cmake --build --preset dev --target window_screenshot >/dev/null
) 9>build/dev.lock

mkdir -p "$(dirname "$output")"
rm -f "$output"
# The window waits for the brightest frame of its icons, a few seconds at most; a minute means
# it hangs.
QT_QPA_PLATFORM=offscreen timeout 60 build/dev/tools/window_screenshot/window_screenshot "$output" \
    2> >(grep -v -e 'XDG_RUNTIME_DIR' -e 'propagateSizeHints' >&2)
if [[ "$(head -c 8 "$output" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]]; then
    echo "make-screenshot: $output is not a PNG" >&2
    exit 1
fi
echo "$output"
