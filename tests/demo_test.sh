#!/usr/bin/env bash
# Runs the demo road of the example study in a fresh folder (the README's
# Linux road: study prepare, run --command, convert, report) and checks
# every converted table against the stand-in solver's beam formula, worked
# out here independently; that study ran every case once and left nothing
# to run; and that every file of the road is the programs' own: the same
# road walked with the programs and the batches' lines by hand beside it.
#   demo_test.sh RUN_DEMO STUDY_TEMPLATE DEMO_FOLDER SOLVER STUDY DIRGEN CASEGEN TABCONV
set -euo pipefail
export LC_ALL=C
run_demo=$1 template=$2 demo=$3 solver=$4 study=$5 dirgen=$6 casegen=$7 tabconv=$8
demo_output=$(bash "$run_demo" "$template" "$demo" "$solver" "$study")

status=0
expect_line() {
    if ! grep -qxF -- "$1" <<<"$demo_output"; then
        echo "the demo printed no line \"$1\""
        status=1
    fi
}
expect_line "case folders: 5 made"
expect_line "casegen: the solver input, batch and file list of 5 cases, ff_GROUP.bat and work.txt written"
expect_line "study run: 10/ff.bat, the batch of case 1 (0.10), is a Windows batch (CR LF line ends, @echo off, %NAME% variables), which sh does not run; started nothing"
expect_line "(exit status 2: nothing started)"
expect_line "5 cases: 5 converted"

# The same road with the programs: dirgen, the folder batch's folders,
# casegen, the solver in every case folder, the copy batch's copies, tabconv.
by_programs="$demo.by_programs"
rm -rf "$by_programs"
mkdir -p "$by_programs"
cp "$template"/* "$by_programs"
(
    cd "$by_programs"
    folder_batch=$'\x83\x74\x83\x48\x83\x8b\x83\x5f\x8d\xec\x90\xac.bat'
    copy_batch=$'\x83\x52\x83\x73\x81\x5b_32.bat'
    "$dirgen" > /dev/null
    sed -n 's/^@mkdir \([^\r ]*\).*/\1/p' "$folder_batch" | while IFS= read -r folder; do mkdir -p -- "$folder"; done
    "$casegen" > /dev/null
    for stem in 10 25 50 75 90; do (cd "$stem" && "$solver" ff_filelist.d > /dev/null); done
    sed -n 's/^@copy \([^\r ]*\).*/\1/p' "$copy_batch" | while IFS= read -r source; do cp -- "${source//\\//}" .; done
    "$tabconv" > /dev/null
)
differences=$(diff -r -x 'study*' "$by_programs" "$demo" || true)
if [ -n "$differences" ]; then
    echo "the road with study left other files than the road with the programs:"
    echo "$differences"
    status=1
fi

title=$(printf '%-80s' '    5 Cantilever beam: tip load study')
for label in 0.10 0.25 0.50 0.75 0.90; do
    stem=${label:2}
    table="$demo/ff${stem}_32.csv"
    expected=$(awk -v factor="$label" -v title="$title" 'BEGIN {
        printf "%s\r\n", title
        for (k = 1; k <= 5; k++) {
            x = 100 * k
            w = 100 * factor * x * x * (1500 - x) / (6 * 210000 * 2e4)
            printf "%5d,%10.2f,%10.4f\r\n", k, x, -w
        }
    }' | od -An -tx1)
    actual=$(od -An -tx1 < "$table")
    if [ "$expected" != "$actual" ]; then
        echo "converted table $table differs from the expected one"
        status=1
    fi
done
# The scan trace of the example's ff.d: each section header (codes 3, 9, 9
# and 7), and for each code-9 section its first line, the asterisks with its
# number of data lines, and the data lines as read, each line in 80 columns.
zero_tail='       0.0       0.0       0.0       0.0       0.0       0.0'
line80() { printf '%-80s\r\n' "$1"; }
expected=$({
    line80 '    1    3 NODE'
    line80 '    2    9 ELEM'
    line80 '  beam elements'
    printf '*******%12d\r\n' 3
    line80 "    1    1    2     $zero_tail"
    line80 '    2    1    2'
    line80 '    3    2    3'
    line80 '    3    9 SPRG'
    line80 '  tip spring'
    printf '*******%12d\r\n' 1
    line80 '    1    2    1000.0'
    line80 '    4    7 LOAD'
} | od -An -tx1)
if [ "$expected" != "$(od -An -tx1 < "$demo/work.txt")" ]; then
    echo "the scan trace $demo/work.txt differs from the expected one"
    status=1
fi
# Every case's solver input file is ff.d, except that the first data line
# of the second code-9 section gets the zero tail in columns 21-80 (the
# first one holds it in the template already) and the value line, the
# second "MTRX" line, its case value in columns 21-30.
for label in 0.10 0.25 0.50 0.75 0.90; do
    stem=${label:2}
    expected=$(tr -d '\r' < "$template/ff.d" | awk -v tail="$zero_tail" -v value="$label" '
        $0 == "  entries                                   0" { section_end = NR + 1 }
        NR == section_end { $0 = sprintf("%-20s%s", $0, tail) }
        /^MTRX/ && ++matrix == 2 { $0 = sprintf("%-20.20s%10.5f", $0, value) }
        { printf "%s\r\n", $0 }' | od -An -tx1)
    if [ "$expected" != "$(od -An -tx1 < "$demo/$stem/ff$stem.d")" ]; then
        echo "the solver input file $demo/$stem/ff$stem.d differs from the expected one"
        status=1
    fi
done
# One attempt per case in the job log, its start and its end (in the order
# the cases started and ended, two at a time), and a second run starts nothing.
attempts=$(tr -d '\r' < "$demo/study_jobs.tsv" | awk -F'\t' 'NR > 1 { print $1 "," $3 "," $7 "," $8 }' | sort | tr '\n' ' ')
if [ "$attempts" != "1,10,done,1 1,10,started,1 2,25,done,1 2,25,started,1 3,50,done,1 3,50,started,1 4,75,done,1 4,75,started,1 5,90,done,1 5,90,started,1 " ]; then
    echo "the job log holds other attempts: $attempts"
    status=1
fi
again=$(cd "$demo" && "$study" run)
if [ "$again" != "no case to run: 5 done before" ]; then
    echo "a second study run did not find every case done: $again"
    status=1
fi
# The demo ends with the report page, one row per case.
rows=$(grep -o '<tr class="case" ' "$demo/study.html" | wc -l)
if [ "$rows" -ne 5 ]; then
    echo "the report page $demo/study.html shows $rows cases, not 5"
    status=1
fi
[ $status -eq 0 ] && echo "every converted table of the example study as expected, every case run once by study"
exit $status
