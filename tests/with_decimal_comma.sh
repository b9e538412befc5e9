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
    mkdir -p "$dir"
    if ! localedef -i pl_PL -f UTF-8 "$dir/$locale_name"; then
        echo "skipped: localedef could not build $locale_name (Debian package: locales)"
        rm -rf "${dir:?}/$locale_name"
        exit 77
    fi
fi
point=$(LOCPATH=$dir LC_ALL=$locale_name locale -k decimal_point)
if [ "$point" != 'decimal_point=","' ]; then
    echo "skipped: $locale_name in $dir gives $point, not a decimal comma"
    exit 77
fi
[ $# -eq 0 ] && exit 0
LOCPATH=$dir LC_ALL=$locale_name exec "$@"
