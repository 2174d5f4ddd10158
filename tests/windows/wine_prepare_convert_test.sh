#!/usr/bin/env bash
# The road with study.exe on Windows semantics beside the road with the
# programs and Wine's command interpreter, in two fresh copies of the
# example study: study.exe prepare against dirgen, the folder creation
# batch and casegen; study.exe run without --command, which runs every
# per-case batch with cmd.exe /c ff.bat, against the group driver batch;
# study.exe convert against the copy batch and tabconv. Both copies must
# hold the same files, byte for byte, but for study's own.
#   wine_prepare_convert_test.sh PREFIX STUDY_TEMPLATE STUDY_FOLDER DIRGEN CASEGEN TABCONV STUDY SOLVER
set -euo pipefail
prefix=$1 template=$2 study=$3 dirgen=$4 casegen=$5 tabconv=$6 study_program=$7 solver=$8
here=$(cd "$(dirname "$0")" && pwd)

# dirgen's two batches, as Wine names them on Linux (UTF-8).
folder_batch='フォルダ作成.bat'
copy_batch='コピー_32.bat'

windows() { sh "$here/wine_run.sh" "$prefix" "$@"; }
step() { printf '\n== %s\n' "$*"; }
fail() { echo "wine_prepare_convert: $*"; exit 1; }
# Runs a program in the current folder; its console without CR, which must
# hold no report line.
program() {
    local console
    console=$(windows "$@" | tr -d '\r' | iconv -f CP932 -t UTF-8)
    if grep -q '^\*ERR\*' <<<"$console"; then printf '%s\n' "$console"; fail "$1 reported a failure"; fi
}
# study.exe with its arguments; its standard output without CR, and its
# exit status, which must be `expected`.
study_exe() {
    local expected=$1 status=0
    shift
    windows "$study_program" "$@" > study.out || status=$?
    tr -d '\r' < study.out
    rm -f study.out
    [ "$status" -eq "$expected" ] || fail "study.exe $* ended with exit status $status, not $expected"
}
same_files() {
    local differences
    differences=$(diff -r -x 'study*' "$study/by_programs" "$study/by_study" || true)
    [ -z "$differences" ] || { echo "$differences"; fail "the two roads left other files after $1"; }
}

rm -rf "$study"
mkdir -p "$study/by_programs" "$study/by_study" "$prefix/drive_c/ffsolver"
cp "$template"/* "$study/by_programs"
cp "$template"/* "$study/by_study"
cp "$solver" "$prefix/drive_c/ffsolver/ffsolve.exe"

step "the programs: dirgen, cmd /c $folder_batch, casegen"
cd "$study/by_programs"
program "$dirgen"
program cmd /c "$folder_batch"
program "$casegen"
step "study.exe prepare"
cd "$study/by_study"
prepared=$(study_exe 0 prepare)
printf '%s\n' "$prepared"
grep -qx 'case folders: 5 made' <<<"$prepared" || fail "prepare made other case folders"
[ -f study_prepared.txt ] || fail "prepare wrote no record"
same_files prepare

step "the programs: cmd /c ff_GROUP.bat"
cd "$study/by_programs"
program cmd /c ff_GROUP.bat
step "study.exe run -j 2, no --command: cmd.exe /c ff.bat in every case folder"
cd "$study/by_study"
ran=$(study_exe 0 run -j 2 --quiet)
printf '%s\n' "$ran"
grep -qx '5 cases: 5 done, 0 failed, 0 interrupted, 0 not started' <<<"$ran" || fail "run did not do every case"

step "the programs: cmd /c $copy_batch, tabconv"
cd "$study/by_programs"
program cmd /c "$copy_batch"
program "$tabconv"
step "study.exe convert"
cd "$study/by_study"
converted=$(study_exe 0 convert)
printf '%s\n' "$converted"
[ "$converted" = "5 cases: 5 converted" ] || fail "convert said: $converted"
[ ! -e study_work ] || fail "convert left its work folder"
same_files convert
# Every case log is study's own; the solver wrote the same into each.
for stem in 10 25 50 75 90; do
    [ -f "$study/by_study/$stem/study_case.log" ] || fail "no case log in $stem"
done

step "a table tabconv stops on"
printf '    9 rows said\r\n    1       1.0       2.0\r\n' > 50/ff50.32
rm -f ff50_32.csv
left_out=$(study_exe 1 convert)
printf '%s\n' "$left_out"
grep -qx 'case 3 (0.50): left out: tabconv stops on its table ff50.32: \*ERR\* IO-09 system file error - end of file' \
    <<<"$left_out" || fail "convert did not name the table tabconv stops on"
[ ! -e ff50_32.csv ] || fail "convert wrote a converted table for a case it left out"
echo "wine_prepare_convert: study.exe prepare, run and convert wrote the programs' own files"
