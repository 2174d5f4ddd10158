#!/usr/bin/env bash
# study run on Windows semantics, in a fresh copy of the example study:
# study.exe runs every per-case batch through the real command interpreter
# (COMSPEC), two at a time, and each batch calls the Windows build of the
# stand-in solver where the example's case list puts it
# (C:\ffsolver\ffsolve.exe). Every case must end done, in the job log and
# in study status, with the result table in its folder; a second run runs
# nothing.
#   wine_study_run_test.sh PREFIX STUDY_TEMPLATE STUDY_FOLDER CASEGEN STUDY SOLVER
set -euo pipefail
prefix=$1 template=$2 study=$3 casegen=$4 study_program=$5 solver=$6
here=$(cd "$(dirname "$0")" && pwd)
stems=(10 25 50 75 90)

windows() { sh "$here/wine_run.sh" "$prefix" "$@"; }
fail() { echo "wine_study_run: $*"; exit 1; }

rm -rf "$study"
mkdir -p "$study" "$prefix/drive_c/ffsolver"
cp "$template"/* "$study"
cp "$solver" "$prefix/drive_c/ffsolver/ffsolve.exe"
cd "$study"
mkdir "${stems[@]}"
windows "$casegen" >/dev/null

echo "== study.exe run -j 2"
set +e
windows "$study_program" run -j 2 | tr -d '\r' | tee run.out
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || fail "study run ended with exit status $status"
grep -qx '5 cases: 5 done, 0 failed, 0 interrupted, 0 not started' run.out || fail "no summary of 5 done cases"
for stem in "${stems[@]}"; do
    [ -s "$stem/ff$stem.32" ] || fail "no result table in $stem"
    [ -f "$stem/study_case.log" ] || fail "no case log in $stem"
done
done_lines=$(tr -d '\r' < study_jobs.tsv | awk -F'\t' 'NR > 1 && $6 == 0 && $7 == "done"' | wc -l)
[ "$done_lines" -eq 5 ] || fail "the job log holds $done_lines done attempts, not 5"

echo "== study.exe status"
windows "$study_program" status | tr -d '\r' | tee status.out
grep -qx '5 cases: 5 done, 0 failed, 0 interrupted, 0 not run, 0 no folder' status.out || fail "status does not show 5 done"

echo "== study.exe run, again"
again=$(windows "$study_program" run | tr -d '\r')
[ "$again" = "no case to run: 5 done before" ] || fail "a second run said: $again"
echo "wine_study_run: every case of the example study done through cmd.exe"
