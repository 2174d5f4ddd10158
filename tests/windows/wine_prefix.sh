#!/bin/sh
# Makes a fresh 32-bit Wine prefix for the tests of a Windows build and
# marks it prepared.
#   wine_prefix.sh PREFIX
set -eu
prefix=$1
here=$(dirname "$0")

if ! locale -a | grep -qix 'ja_JP\.utf-\{0,1\}8'; then
    echo "wine_prefix.sh: the locale ja_JP.UTF-8 is missing (enable it in /etc/locale.gen, run locale-gen)" >&2
    exit 1
fi

WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
export WINEARCH=win32
sh "$here/wine_run.sh" "$prefix" wineboot --init
# Windows without a display: message boxes and consoles are real windows
# that the tests find and close.
sh "$here/wine_run.sh" "$prefix" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
# The server writes the registry when it ends.
WINEPREFIX="$prefix" wineserver -w
touch "$prefix/prepared"
