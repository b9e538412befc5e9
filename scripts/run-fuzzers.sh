#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them side by side for a bounded time from the committed
# seed corpus. New inputs go under build/fuzz/runs, never into the tree; an input that breaks a
# target is kept in build/fuzz/runs/artifacts and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
targets=(answer csv_record endpoint)

echo "=== fuzz: configure and build ==="
# Under scripts/run-tests.sh, the compiles and links take its job slots (scripts/job-slot.sh).
launcher="${PWD}/scripts/job-slot.sh"
cmake --preset fuzz -DVELMORA_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER="${launcher}" -DCMAKE_CXX_LINKER_LAUNCHER="${launcher}" >/dev/null
cmake --build --preset fuzz -j "${VELMORA_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

echo "=== fuzz: ${seconds} s per target ==="
runs=build/fuzz/runs
rm -rf "${runs}"
mkdir -p "${runs}/artifacts"
export LSAN_OPTIONS="suppressions=${PWD}/tests/lsan.supp"
pids=()
for target in "${targets[@]}"; do
    mkdir -p "${runs}/${target}"
    options=(-max_total_time="${seconds}" -timeout=10 -print_final_stats=1
             -artifact_prefix="${runs}/artifacts/${target}-")
    if [[ -f "tests/fuzz/${target}.dict" ]]; then
        options+=(-dict="tests/fuzz/${target}.dict")
    fi
    "build/fuzz/tests/fuzz/fuzz_${target}" "${runs}/${target}" "tests/fuzz/corpus/${target}" \
        "${options[@]}" >"${runs}/${target}.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    if wait "${pids[i]}"; then
        echo "fuzz_${targets[i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
            "${runs}/${targets[i]}.log" | grep -o '[0-9]*$') inputs, no failure"
    else
        echo "fuzz_${targets[i]} FAILED; its input is in ${runs}/artifacts:"
        tail -n 60 "${runs}/${targets[i]}.log"
        status=1
    fi
done
exit "${status}"
