#!/usr/bin/env bash
# Builds the program and the demo shop, starts the shop on 127.0.0.1 and opens the program.
# Only the program's own process trusts the shop's test authority, through SSL_CERT_FILE, on
# top of the system's store, so real shops still verify. The shop stops when the program
# closes. The two CSV files are written to the directory this is run from.
#
#   bash scripts/demo.sh              a shop that answers every request
#   bash scripts/demo.sh --with-429   page 7 is refused twice first: two retry warnings,
#                                     each followed by the program's 60-second wait
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build/release"
system_store=/etc/ssl/certs/ca-certificates.crt

shop_options=(--demo)
case "${1-}" in
"") ;;
--with-429) shop_options+=(--throttle-page 7 --throttle-count 2) ;;
*)
    echo "usage: bash scripts/demo.sh [--with-429]" >&2
    exit 2
    ;;
esac

if [[ -z "${DISPLAY-}${WAYLAND_DISPLAY-}${QT_QPA_PLATFORM-}" ]]; then
    echo "No display to open the window on: run this in a desktop session." >&2
    exit 1
fi

bash "$repo/scripts/install-packages.sh"

echo "=== building the program and the demo shop ==="
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    (cd "$repo" && cmake --preset release >/dev/null)
fi
(cd "$repo" && cmake --build --preset release --target velmora-downloader fake_shop_server)

demo_ca="$build/tools/fake_shop/certs/ca.pem"
trust="$build/demo-trust.pem"
if [[ ! -f "$trust" || "$demo_ca" -nt "$trust" || "$system_store" -nt "$trust" ]]; then
    cat "$system_store" "$demo_ca" >"$trust.new"
    mv "$trust.new" "$trust"
fi

# 8443 when it is free, so the domain to type stays the same; any free port otherwise.
port=8443
if (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
    port=0
fi

# The shop reads its standard input from this script and ends when that closes, so it goes
# when the script does, however the script ends.
coproc shop { exec "$build/tools/fake_shop/fake_shop_server" "${shop_options[@]}" --port "$port"; }
shop_pid=$shop_PID
shop_output=${shop[0]}
shop_input=${shop[1]}
stop_shop() {
    eval "exec ${shop_input}>&-"
    wait "$shop_pid" 2>/dev/null || true
}
trap stop_shop EXIT

ready=""
read -r -t 30 -u "$shop_output" ready || true
if [[ "$ready" != READY\ * ]]; then
    echo "The demo shop did not start." >&2
    exit 1
fi
port=${ready#READY }
# The demo shop takes one key and answers any other with 401, as a shop answers a wrong key;
# it writes that key's line together with READY.
key_line=""
read -r -t 5 -u "$shop_output" key_line || true
key=${key_line#KEY }

cat <<EOF

=== the demo shop is open on 127.0.0.1 ===
In the window type
    Domena sklepu:  localhost:$port
    X-API-KEY:      $key
and press the start button; any other key shows what a wrong key does. The files
produkty_pobrane.csv and bledy_pobierania.csv will be written to $PWD
Close the window to stop the shop.

EOF
SSL_CERT_FILE="$trust" "$build/src/app/velmora-downloader"
