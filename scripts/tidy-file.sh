#!/usr/bin/env bash
# Runs clang-tidy on one file in a job slot (scripts/job-slot.sh) and prints what it said only
# when it fails, whole, so that files checked side by side do not mix their lines. For
# scripts/run-tests.sh:
#
#   tidy-file.sh DATABASE_DIR HEADER_FILTER FILE
set -uo pipefail
said=$("$(dirname "$0")/job-slot.sh" clang-tidy -p "$1" --quiet -header-filter "$2" "$3" 2>&1)
status=$?
if ((status != 0)); then
    printf '=== clang-tidy %s ===\n%s\n' "$3" "${said}"
fi
exit "${status}"
