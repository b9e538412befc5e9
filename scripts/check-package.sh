#!/usr/bin/env bash
# Builds the Debian packages from the package preset and checks them as a distribution would:
# lintian (pedantic, failing on any error or warning), the installed desktop entry and AppStream
# metainfo through their own validators, each program's English and Polish manual pages, the
# example systemd units (verified, each service's exposure at most 2.0, their user made by
# their sysusers file) and the admin's
# guides' exit codes against the packaged manual's; then draws the documents' screenshot from
# the real window, so that the script cannot rot. A validator that is not installed is skipped
# with a note (scripts/debian-packages.txt installs them all).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package

echo "=== package: configure, build and cpack ==="
# Under scripts/run-tests.sh, the compiles and links take its job slots (scripts/job-slot.sh).
launcher="${PWD}/scripts/job-slot.sh"
cmake --preset package -DVELMORA_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER="${launcher}" -DCMAKE_CXX_LINKER_LAUNCHER="${launcher}" >/dev/null
cmake --build --preset package -j "${VELMORA_JOBS:-$(nproc)}"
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

# The console package as it installs, beside the window package's tree.
console="$build/installed-console"
rm -rf "$console"
dpkg-deb -x "$build"/velmora-export_*.deb "$console"
examples=usr/share/doc/velmora-export/examples

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

if have groff; then
    # English where man looks first, Polish where a Polish locale finds it, each read by groff
    # without a warning.
    echo "=== manual pages ==="
    for tree_and_program in "$installed velmora-downloader" "$console velmora-export"; do
        read -r tree program <<<"$tree_and_program"
        for folder_and_heading in "man1 NAME" "pl/man1 NAZWA"; do
            read -r folder heading <<<"$folder_and_heading"
            page="$tree/usr/share/man/$folder/$program.1.gz"
            [[ -f "$page" ]] || fail "no $folder/$program.1.gz in the package"
            zcat "$page" | grep -qx "\.SH $heading" || fail "$folder/$program.1 lacks .SH $heading"
            warnings=$(zcat "$page" | groff -k -man -ww -z -Tutf8 2>&1)
            [[ -z "$warnings" ]] || fail "groff on $folder/$program.1: $warnings"
            echo "$folder/$program.1.gz"
        done
    done

    # The guides' exit-code tables hold the codes of the manual, which has them from the program.
    echo "=== the admin's guides' exit codes ==="
    manual_codes=$(zcat "$console/usr/share/man/man1/velmora-export.1.gz" |
        sed -n '/^\.SH EXIT STATUS$/,/^\.SH [^E]/s/^\.B \([0-9]*\)$/\1/p' | xargs)
    [[ -n "$manual_codes" ]] || fail "no exit codes in velmora-export.1"
    for guide in "$console"/usr/share/doc/velmora-export/velmora-export{,.pl}.md; do
        guide_codes=$(awk '/^## (Exit codes|Kody wyjścia)$/ { on = 1; next } /^## / { on = 0 }
            on && /^\| [0-9]+ \|/ { print $2 }' "$guide" | xargs)
        [[ "$guide_codes" == "$manual_codes" ]] ||
            fail "$(basename "$guide") lists exit codes '$guide_codes', the manual '$manual_codes'"
        echo "$(basename "$guide"): $guide_codes"
    done
fi

if have systemd-analyze; then
    # Offline, on a root made of the package and the system's own units, which the examples name
    # (network-online.target, timers.target): no running systemd is needed. Any line verify
    # prints, such as an unknown key it ignores, is a failure.
    echo "=== systemd-analyze verify and security ==="
    root="$build/units-root"
    rm -rf "$root"
    cp -a "$console" "$root"
    mkdir -p "$root/etc/systemd/system" "$root/usr/lib/systemd"
    cp -r /lib/systemd/system "$root/usr/lib/systemd/"
    cp "$console/$examples"/*.service "$console/$examples"/*.timer "$root/etc/systemd/system/"
    for unit in "$console/$examples"/*.service "$console/$examples"/*.timer; do
        name=$(basename "$unit")
        output=$(MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" \
            "/etc/systemd/system/$name" 2>&1) || fail "verify $name: $output"
        [[ -z "$output" ]] || fail "verify $name: $output"
        if [[ "$name" == *.service ]]; then
            exposure=$(systemd-analyze security --offline=true "$unit" 2>&1 |
                sed -n 's/^→ Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
            awk -v exposure="$exposure" 'BEGIN { exit !(exposure != "" && exposure <= 2.0) }' ||
                fail "$name: exposure '${exposure}' above 2.0"
            echo "$name: verified, exposure $exposure"
        else
            echo "$name: verified"
        fi
    done

    # The units' user and group, as the sysusers file makes them on a system that has neither.
    # Its paths are absolute: under --root a relative file name is looked up in the root.
    users="$PWD/$build/sysusers-root"
    rm -rf "$users"
    mkdir -p "$users/etc"
    touch "$users/etc/passwd" "$users/etc/group"
    systemd-sysusers --root="$users" "$PWD/$console/$examples/velmora-export.sysusers.conf" \
        >/dev/null 2>&1 ||
        fail "systemd-sysusers on velmora-export.sysusers.conf"
    grep -q '^velmora-export:' "$users/etc/passwd" && grep -q '^velmora-export:' "$users/etc/group" ||
        fail "velmora-export.sysusers.conf makes no user and group velmora-export"
    echo "velmora-export.sysusers.conf: user and group velmora-export"
fi

echo "=== screenshot ==="
bash scripts/make-screenshot.sh "$build/screenshot.png"
