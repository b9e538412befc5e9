#!/usr/bin/env bash
# Builds and runs the whole test suite: the format check and clang-tidy, the normal build and
# the sanitizer builds with their tests, the fuzz targets. Installs missing Debian packages
# first. The steps are independent and run side by side; their compiles, links and clang-tidy
# runs share one job slot per core (scripts/job-slot.sh). Each step's output goes to
# build/logs/STEP.log; each step is named when it ends, with its time and the CPU time it took,
# and a failed one with the end of its log. Exits non-zero when any step failed.
#
#   bash scripts/run-tests.sh          on every core
#   bash scripts/run-tests.sh -j 4     on 4 job slots (or VELMORA_JOBS=4 in the environment)
set -euo pipefail
cd "$(dirname "$0")/.."

cores=${VELMORA_JOBS:-$(nproc)}
case "${1-}" in
"") ;;
-j) cores=${2-} ;;
-j*) cores=${1#-j} ;;
*)
    echo "usage: bash scripts/run-tests.sh [-j N]" >&2
    exit 2
    ;;
esac
if ! [[ "${cores}" =~ ^[1-9][0-9]*$ ]]; then
    echo "run-tests.sh: the number of jobs must be a whole number from 1, not '${cores}'" >&2
    exit 2
fi
# The package and fuzz steps build with as many jobs, through the same slots.
export VELMORA_JOBS=${cores}

bash scripts/install-packages.sh

logs=build/logs
rm -rf "${logs}"
mkdir -p "${logs}"

export VELMORA_JOB_SLOTS="${PWD}/${logs}/job-slots"
mkfifo "${VELMORA_JOB_SLOTS}"
# Held open for the whole run: a FIFO that nobody holds loses the slots in it.
exec {slots}<>"${VELMORA_JOB_SLOTS}"
printf 'x%.0s' $(seq "${cores}") >&"${slots}"

launcher="${PWD}/scripts/job-slot.sh"
configure() {
    cmake --preset "$1" -DVELMORA_WARNINGS_AS_ERRORS=ON \
        -DCMAKE_CXX_COMPILER_LAUNCHER="${launcher}" -DCMAKE_CXX_LINKER_LAUNCHER="${launcher}"
}

format_and_tidy() {
    git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run -Werror
    # On a build of the generated sources alone, whose compile_commands.json names them too.
    # The header filter is anchored to this checkout: a checkout inside a folder named src
    # must not have the generated files of its build checked.
    configure tidy
    cmake --build --preset tidy -j "${cores}"
    local ours
    ours="^$(pwd)/(src|tools|tests|bench)/"
    python3 scripts/tidy-files.py build/tidy "${ours}.*\.cpp$" build/tidy/checked |
        xargs -0 -n 1 -P "${cores}" scripts/tidy-file.sh build/tidy/checked "${ours}"
}

# The build holds its folder's lock: the package step draws its screenshot with the dev build.
build_and_test() {
    (
        flock 9
        configure "$1"
        cmake --build --preset "$1" -j "${cores}"
    ) 9>"build/$1.lock"
    ctest --preset "$1" -j "${cores}"
}

# One step a line: its name, then the command that runs it.
steps=(
    "format-and-tidy format_and_tidy"
    "dev build_and_test dev"
    "asan build_and_test asan"
    # ThreadSanitizer runs the engine's tests only: Debian's Qt is not built for it.
    "tsan build_and_test tsan"
    "fuzz bash scripts/run-fuzzers.sh"
    "package bash scripts/check-package.sh"
)

# Each step in a subshell of its own, which stops at its first failing command and leaves the
# CPU time its commands took in build/logs/STEP.cpu.
declare -A name_of started_at
for step in "${steps[@]}"; do
    read -r name command <<<"${step}"
    (
        set -e
        trap 'times >"${logs}/${name}.cpu"' EXIT
        eval "${command}"
    ) >"${logs}/${name}.log" 2>&1 &
    name_of[$!]=${name}
    started_at[${name}]=${SECONDS}
    echo "=== ${name}: started, output in ${logs}/${name}.log ==="
done

# The CPU seconds, user and system, of a step's commands: the second line `times` printed.
cpu_seconds() {
    if [[ ! -s "${logs}/$1.cpu" ]]; then
        echo "unknown"
        return
    fi
    sed -n 2p "${logs}/$1.cpu" | tr -d 's' |
        awk -F'[ m]' '{ printf "%d", $1 * 60 + $2 + $3 * 60 + $4 }'
}

failed=()
while ((${#name_of[@]} > 0)); do
    status=0
    wait -n -p finished "${!name_of[@]}" || status=$?
    name=${name_of[${finished}]}
    unset "name_of[${finished}]"
    took="$((SECONDS - started_at[${name}])) s, $(cpu_seconds "${name}") CPU-s"
    if ((status == 0)); then
        echo "=== ${name}: passed, ${SECONDS} s into the run (${took}) ==="
    else
        echo "=== ${name}: FAILED, ${SECONDS} s into the run (${took}) ==="
        failed+=("${name}")
    fi
done

for name in "${failed[@]}"; do
    echo
    echo "=== ${name} failed; the end of ${logs}/${name}.log: ==="
    tail -n 60 "${logs}/${name}.log"
done
if ((${#failed[@]} > 0)); then
    echo
    echo "Failed: ${failed[*]}"
    exit 1
fi
echo "All steps passed in ${SECONDS} s."
