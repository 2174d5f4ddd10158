#!/usr/bin/env bash
# The whole road of the example study on Windows semantics, in a fresh study
# folder: Wine's command interpreter runs the folder creation batch that
# dirgen writes, casegen runs, the group driver batch runs every per-case
# batch, which calls the Windows build of the stand-in solver where the
# example's case list puts the solver (C:\ffsolver\ffsolve.exe), the copy
# batch brings the result tables back and tabconv converts them. Every
# converted table is checked against the beam formula, worked out here.
#   wine_road_test.sh PREFIX STUDY_TEMPLATE STUDY_FOLDER DIRGEN CASEGEN TABCONV SOLVER
set -euo pipefail
prefix=$1 template=$2 study=$3 dirgen=$4 casegen=$5 tabconv=$6 solver=$7
here=$(cd "$(dirname "$0")" && pwd)

# The two batches of dirgen, as Wine names them on Linux (UTF-8).
folder_batch='フォルダ作成.bat'
copy_batch='コピー_32.bat'
labels=(0.10 0.25 0.50 0.75 0.90)

windows() { sh "$here/wine_run.sh" "$prefix" "$@"; }
step() { printf '\n== %s\n' "$*"; }
fail() { echo "wine_road: $*"; exit 1; }
# Runs a step; its console bytes (Shift_JIS, CR LF) are shown as UTF-8 and
# must hold no report line.
run() {
    local console
    console=$(windows "$@" | tr -d '\r' | iconv -f CP932 -t UTF-8)
    printf '%s\n' "$console"
    if grep -q '^\*ERR\*' <<<"$console"; then fail "a program reported a failure"; fi
}

rm -rf "$study"
mkdir -p "$study" "$prefix/drive_c/ffsolver"
cp "$template"/* "$study"
cp "$solver" "$prefix/drive_c/ffsolver/ffsolve.exe"
cd "$study"

step "dirgen"
run "$dirgen"
[ -f "$folder_batch" ] || fail "no folder creation batch named $folder_batch"
[ -f "$copy_batch" ] || fail "no copy batch named $copy_batch"

step "cmd /c $folder_batch"
run cmd /c "$folder_batch"
for label in "${labels[@]}"; do
    [ -d "${label:2}" ] || fail "the folder creation batch made no folder ${label:2}"
done

step "casegen"
run "$casegen"

step "cmd /c ff_GROUP.bat"
run cmd /c ff_GROUP.bat
for label in "${labels[@]}"; do
    stem=${label:2}
    [ -f "$stem/ff$stem.32" ] || fail "the solver wrote no result table in $stem"
done

step "cmd /c $copy_batch"
run cmd /c "$copy_batch"

step "tabconv"
run "$tabconv"

title=$(printf '%-80s' '    5 Cantilever beam: tip load study')
status=0
for label in "${labels[@]}"; do
    stem=${label:2}
    table="ff${stem}_32.csv"
    expected=$(awk -v factor="$label" -v title="$title" 'BEGIN {
        printf "%s\r\n", title
        for (station = 1; station <= 5; station++) {
            x = 100 * station
            w = 100 * factor * x * x * (1500 - x) / (6 * 210000 * 2e4)
            printf "%5d,%10.2f,%10.4f\r\n", station, x, -w
        }
    }' | od -An -tx1)
    if [ ! -f "$table" ] || [ "$expected" != "$(od -An -tx1 < "$table")" ]; then
        echo "wine_road: converted table $table differs from the expected one"
        status=1
    fi
done

# Nothing else may carry a name of the batches' kind: both are found by
# their Japanese names and by no other.
batches=$(find . -maxdepth 1 -name '*.bat' ! -name ff.bat ! -name ff_GROUP.bat -printf '%f\n' | sort)
[ "$batches" = "$(printf '%s\n' "$copy_batch" "$folder_batch" | sort)" ] ||
    fail "the batches of dirgen are named: $batches"

[ $status -eq 0 ] && echo "wine_road: every converted table of the example study as expected"
exit $status
