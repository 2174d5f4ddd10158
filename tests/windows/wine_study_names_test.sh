#!/usr/bin/env bash
# study.exe in study folders with Japanese names, on Windows semantics: 結果表
# and ソ end in a character whose second Shift_JIS byte has a backslash's
# value, 解析 does not. In each, study.exe runs every case through cmd.exe
# and converts every table; each case log's header line ends as the
# solver's lines do, in CR LF; study.exe report writes the page and the long
# table under the Japanese names given on its command line, into the study
# folder and into a Japanese subfolder, and prints their full names in the
# console's code page (Shift_JIS), as everything else.
#   wine_study_names_test.sh PREFIX STUDY_TEMPLATE WORK_FOLDER CASEGEN STUDY SOLVER
set -euo pipefail
prefix=$1 template=$2 work=$3 casegen=$4 study_program=$5 solver=$6
here=$(cd "$(dirname "$0")" && pwd)
stems=(10 25 50 75 90)

windows() { sh "$here/wine_run.sh" "$prefix" "$@"; }
fail() { echo "wine_study_names: $*" >&2; exit 1; }
# A Linux name as Wine shows it to a Windows program, in UTF-8.
windows_name() { printf 'Z:%s' "${1//\//\\}"; }
# study.exe with its arguments; its standard output without CR, as UTF-8,
# and its exit status, which must be `expected`.
study_exe() {
    local expected=$1 status=0
    shift
    windows "$study_program" "$@" > study.out 2> study.err || status=$?
    tr -d '\r' < study.out | iconv -f CP932 -t UTF-8 || fail "study.exe $* printed what is not Shift_JIS"
    tr -d '\r' < study.err | iconv -f CP932 -t UTF-8 >&2 || true
    rm -f study.out study.err
    [ "$status" -eq "$expected" ] || fail "study.exe $* ended with exit status $status, not $expected"
}

rm -rf "$work"
mkdir -p "$work" "$prefix/drive_c/ffsolver"
cp "$solver" "$prefix/drive_c/ffsolver/ffsolve.exe"
for name in 結果表 ソ 解析; do
    study="$work/$name"
    echo "== in $name"
    mkdir "$study"
    cp "$template"/* "$study"
    cd "$study"
    mkdir "${stems[@]}"
    windows "$casegen" >/dev/null

    ran=$(study_exe 0 run -j 2 --quiet)
    printf '%s\n' "$ran"
    grep -qx '5 cases: 5 done, 0 failed, 0 interrupted, 0 not started' <<<"$ran" || fail "run in $name did not do every case"
    for stem in "${stems[@]}"; do
        header_end=$(head -n 1 "$stem/study_case.log" | tail -c 2 | od -An -tx1)
        [ "$header_end" = " 0d 0a" ] || fail "the header line of $name/$stem/study_case.log ends in$header_end, not CR LF"
    done

    converted=$(study_exe 0 convert)
    printf '%s\n' "$converted"
    [ "$converted" = "5 cases: 5 converted" ] || fail "convert in $name said: $converted"

    mkdir サブ
    printed=$(study_exe 0 report -o 結果.html --table 全部.csv)
    printf '%s\n' "$printed"
    [ -s 結果.html ] || fail "report -o 結果.html wrote no 結果.html in $name"
    [ -s 全部.csv ] || fail "report --table 全部.csv wrote no 全部.csv in $name"
    [ "$printed" = "$(windows_name "$study/結果.html")"$'\n'"$(windows_name "$study/全部.csv")" ] ||
        fail "report printed other names than those of 結果.html and 全部.csv in $name"
    printed=$(study_exe 0 report -o 'サブ\p.html')
    [ -s サブ/p.html ] || fail "report -o サブ\\p.html wrote no サブ/p.html in $name"
    [ "$printed" = "$(windows_name "$study/サブ/p.html")" ] || fail "report printed $printed for サブ\\p.html"
    unexpected=$(find . -maxdepth 2 -newer study_jobs.tsv -type f ! -name '結果.html' ! -name '全部.csv' ! -name p.html \
        ! -name 'ff*_32.csv' ! -name 'ff*.32' ! -name 'study*' -printf '%P\n')
    [ -z "$unexpected" ] || fail "report or convert left other files in $name: $unexpected"
done
echo "wine_study_names: run, convert and report in 結果表, ソ and 解析"
