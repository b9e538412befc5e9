#!/usr/bin/env bash
# Installs whichever packages of scripts/debian-packages.txt are missing, through sudo when
# not run as root. Asks the package index for nothing when all are there.
set -euo pipefail
list="$(dirname "$0")/debian-packages.txt"

missing=()
while read -r package; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [[ "$status" == installed ]] || missing+=("$package")
done < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$list")

if ((${#missing[@]} == 0)); then
    exit 0
fi

apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
if ((EUID != 0)); then
    if ! command -v sudo >/dev/null; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them as root, or install sudo, then run this again." >&2
        exit 1
    fi
    apt=(sudo "${apt[@]}")
fi
echo "=== installing ${missing[*]} ==="
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
