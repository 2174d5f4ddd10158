#!/usr/bin/env bash
# Runs the demo road of the example study in a fresh folder and checks every
# converted table against the stand-in solver's beam formula, worked out
# here independently, and that study ran every case once and left nothing
# to run.
#   demo_test.sh RUN_DEMO STUDY_TEMPLATE DEMO_FOLDER DIRGEN CASEGEN TABCONV SOLVER STUDY
set -euo pipefail
export LC_ALL=C
run_demo=$1
demo=$3
study=$8
bash "$run_demo" "${@:2}" > /dev/null

title=$(printf '%-80s' '    5 Cantilever beam: tip load study')
status=0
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
# One done attempt per case in the job log (in the order the cases ended,
# two at a time), and a second run starts nothing.
attempts=$(tr -d '\r' < "$demo/study_jobs.tsv" | awk -F'\t' 'NR > 1 { print $1 "," $3 "," $7 "," $8 }' | sort -n | tr '\n' ' ')
if [ "$attempts" != "1,10,done,1 2,25,done,1 3,50,done,1 4,75,done,1 5,90,done,1 " ]; then
    echo "the job log holds other attempts: $attempts"
    status=1
fi
again=$(cd "$demo" && "$study" run)
if [ "$again" != "no case to run: 5 done before" ]; then
    echo "a second study run did not find every case done: $again"
    status=1
fi
# The demo ends with the report page, one row per case.
rows=$(grep -o '<tr class="case">' "$demo/study.html" | wc -l)
if [ "$rows" -ne 5 ]; then
    echo "the report page $demo/study.html shows $rows cases, not 5"
    status=1
fi
[ $status -eq 0 ] && echo "every converted table of the example study as expected, every case run once by study"
exit $status
