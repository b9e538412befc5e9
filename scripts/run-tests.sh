#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build, then the sanitizer builds.
# Installs missing Debian packages first. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh

echo "=== format check ==="
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run -Werror

# ThreadSanitizer runs the engine's tests only: Debian's Qt is not built for it.
presets=(dev asan tsan)
for preset in "${presets[@]}"; do
    echo "=== ${preset}: configure and build ==="
    cmake --preset "${preset}" -DVELMORA_WARNINGS_AS_ERRORS=ON >/dev/null
    cmake --build --preset "${preset}"
    if [[ "${preset}" == dev ]]; then
        # On the dev build's compile_commands.json, which also holds the generated sources.
        echo "=== clang-tidy ==="
        run-clang-tidy -quiet -p build/dev -j "$(nproc)" "^$(pwd)/(src|tools|tests|bench)/.*\.cpp$" 2>/dev/null
    fi
    echo "=== ${preset}: tests ==="
    ctest --preset "${preset}"
done

bash scripts/check-package.sh
# Fuzz targets, built with clang and the same sanitizers, each for a bounded time.
bash scripts/run-fuzzers.sh
