#!/bin/sh
# Runs a Windows program under Wine in the given prefix, as the tests of a
# Windows build need it: a Japanese UTF-8 locale, so that Wine's ANSI code
# page is 932 (Shift_JIS); no Wine debug output; no display (the prefix
# uses Wine's null graphics driver, so windows exist but are not shown).
#   wine_run.sh PREFIX PROGRAM [ARGUMENT...]
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install Mono or Gecko
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
unset DISPLAY WAYLAND_DISPLAY
# Wine's server and its background programs start with the first program
# and linger a little after the last. Started here with none of the
# caller's files open, they keep no pipe of the caller open after the
# program has ended; already running, this costs next to nothing.
wine cmd /c exit </dev/null >/dev/null 2>&1
exec wine "$@"
