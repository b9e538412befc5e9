#!/usr/bin/env bash
# Runs its arguments in one of the job slots that scripts/run-tests.sh shares out among the
# builds it runs side by side, so that together they keep to the machine's cores. The builds
# use it as their compiler and linker launcher; outside such a run it just runs them.
if [[ -z "${VELMORA_JOB_SLOTS:-}" ]]; then
    exec "$@"
fi
# The slots are bytes in a FIFO: taking one blocks until a slot is free.
exec {slots}<>"${VELMORA_JOB_SLOTS}"
IFS= read -r -n 1 -u "${slots}" slot
"$@"
status=$?
printf '%s' "${slot:-x}" >&"${slots}"
exit "${status}"
