#!/bin/sh
# Usage: with_decimal_comma.sh LOCALE_DIR [PROGRAM ARGUMENT...]
# Builds pl_PL.UTF-8, a locale whose decimal separator is a comma, into LOCALE_DIR (LOCPATH lets
# a program use it without root) unless it is there, then runs PROGRAM under it. Exits 77, which
# CTest counts as skipped, only when the locale cannot be built.
set -eu
dir=$1
shift
locale_name=pl_PL.UTF-8
if [ ! -d "$dir/$locale_name" ]; then
    # Built aside and moved into place whole, so that a run beside this one never reads half
    # of it; localedef's warnings about the sources do not stop it writing the locale.
    mkdir -p "$dir"
    building=$(mktemp -d "$dir/building.XXXXXX")
    localedef -c -i pl_PL -f UTF-8 "$building/$locale_name" || true
    mv -T "$building/$locale_name" "$dir/$locale_name" 2>/dev/null || true
    rm -rf "$building"
fi
point=$(LOCPATH=$dir LC_ALL=$locale_name locale -k decimal_point 2>&1 || true)
if [ "$point" != 'decimal_point=","' ]; then
    echo "skipped: localedef could not build $locale_name in $dir (Debian package: locales): $point"
    exit 77
fi
[ $# -eq 0 ] && exit 0
LOCPATH=$dir LC_ALL=$locale_name exec "$@"
