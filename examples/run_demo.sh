#!/usr/bin/env bash
# Walks the whole road of a study on Linux with study, as the README's
# road has it: study prepare (dirgen, the case folders, casegen), study
# check, study run with --command, study convert (the copy batch's copies,
# tabconv), study report. The programs' batches are Windows batches, which
# sh does not run: study run without --command refuses them, so the demo
# gives --command the stand-in solver of our own, run in each case folder
# as the per-case batch runs the real solver.
#   run_demo.sh STUDY_TEMPLATE DEMO_FOLDER SOLVER STUDY
set -euo pipefail
export LC_ALL=C

template=$1 demo=$2 solver=$3 study=$4

step() { printf '\n== %s\n' "$*"; }
# Console and batch bytes are Shift_JIS with CR LF; show them as this terminal reads.
show() { tr -d '\r' | { iconv -f CP932 -t UTF-8 2>/dev/null || cat; }; }

rm -rf "$demo"
mkdir -p "$demo"
cp "$template"/* "$demo"
cd "$demo"
echo "study folder: $demo"
ls | show

step "study prepare: dirgen's two batches, a folder per case, casegen's files, each by the program itself"
"$study" prepare
ls | show

step "work.txt: how casegen read ff.d (each section header; for each code-9 section its first line, ******* and the number of data lines, the data lines as read)"
sed -e 's/\r$//' -e 's/ *$//' work.txt
step "10/ff10.d against ff.d: the first data line of each code-9 section ends in six fields of 0.0, the value line holds the case value"
diff <(tr -d '\r' < ff.d) <(tr -d '\r' < 10/ff10.d) || true

step "study check: every problem of the study, before anything runs"
"$study" check
echo "no problem found"

step "study run without --command: each case's ff.bat is a Windows batch, which sh does not run"
status=0
"$study" run -j 2 2>&1 || status=$?
echo "(exit status $status: nothing started)"

# A word in single quotes for sh, whatever its characters.
sh_quoted() { printf "'%s'" "$(printf %s "$1" | sed "s/'/'\\\\''/g")"; }
# The stand-in solver reads the case's file list, as the per-case batch's
# solver line has the real one do.
solver_command="$(sh_quoted "$solver") ff_filelist.d"
step "study run: every case in its folder, two at a time, running: $solver_command"
"$study" run -j 2 --command "$solver_command"

step "study status"
"$study" status

step "study convert: every done case's result table copied up and converted, by tabconv itself"
"$study" convert

step "the converted tables"
for table in *.csv; do
    echo "-- $table"
    show < "$table"
done

step "study report: the whole study on one page"
"$study" report
