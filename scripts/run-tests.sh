#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build, then the sanitizer build.
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=(dev asan)
for preset in "${presets[@]}"; do
    echo "=== ${preset}: configure and build ==="
    cmake --preset "${preset}" -DVELMORA_WARNINGS_AS_ERRORS=ON >/dev/null
    cmake --build --preset "${preset}"
    echo "=== ${preset}: tests ==="
    ctest --preset "${preset}"
done
