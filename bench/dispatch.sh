#!/usr/bin/env bash
# The solver step's dispatch, side by side: study run against xargs -P on
# 99 trivial cases that write a small result table, at N = 1, 4, 15 and 99,
# and against the ideal with cases that sleep 0.1 s; then study run and
# study status with nothing to do, against parallel --resume where it is
# installed. Rounds rotate the contenders; the medians are printed, with
# study's ratio to each.
#   bench/dispatch.sh STUDY CASEGEN [ROUNDS]
set -euo pipefail
study=$(realpath "$1") casegen=$(realpath "$2") rounds=${3:-7}
here=$(cd "$(dirname "$0")/.." && pwd)
folder=$(mktemp -d /tmp/study-dispatch.XXXXXX)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
cp "$here"/examples/study/ff* .
{
    printf 'dispatch study\r\npath\r\n99\r\n'
    for i in $(seq 1 99); do printf '%-10s\r\n' "0.$(printf %02d "$i")"; done
} > re-re.d
for i in $(seq 1 99); do mkdir -p "$(printf %02d "$i")"; done
"$casegen" > /dev/null
ls -d [0-9][0-9] > folders.txt

# Microseconds of a command, by bash's own clock read in place: a date
# started for each reading, or a subshell, would add its own start to every
# figure (some 3 ms on a busy machine, about what study takes with nothing
# to do).
seconds() {
    local start=${EPOCHREALTIME//[!0-9]/} end
    "$@" > /dev/null 2>&1 || true
    end=${EPOCHREALTIME//[!0-9]/}
    echo $(( end - start ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

run_study() { seconds "$study" run -j "$1" --force --quiet --command "$2"; }
run_xargs() { seconds sh -c "xargs -P $1 -I{} sh -c 'cd {} && $2' < folders.txt"; }
# GNU parallel keeps a job log too, as study does; it is measured where it is installed.
run_parallel() { rm -f parallel.log; seconds parallel -j "$1" --joblog parallel.log "cd {} && $2" :::: folders.txt; }

report() {  # label, microseconds of study, of the other
    awk -v label="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%-34s study %8.1f ms  against %8.1f ms  ratio %.2f\n", label, a / 1000, b / 1000, a / b }'
}

for n in 1 4 15 99; do
    : > "study_$n" ; : > "xargs_$n"
    for round in $(seq "$rounds"); do
        if (( round % 2 )); then
            run_study "$n" 'echo x > ff$STUDY_STEM.32' >> "study_$n"
            run_xargs "$n" 'echo x > ff{}.32' >> "xargs_$n"
        else
            run_xargs "$n" 'echo x > ff{}.32' >> "xargs_$n"
            run_study "$n" 'echo x > ff$STUDY_STEM.32' >> "study_$n"
        fi
    done
    report "99 trivial cases, N = $n, xargs -P" "$(median < "study_$n")" "$(median < "xargs_$n")"
done
if command -v parallel > /dev/null; then
    for n in 1 4 15 99; do
        : > "study_p$n" ; : > "parallel_$n"
        for round in $(seq "$rounds"); do
            run_study "$n" 'echo x > ff$STUDY_STEM.32' >> "study_p$n"
            run_parallel "$n" 'echo x > ff{}.32' >> "parallel_$n"
        done
        report "99 trivial cases, N = $n, parallel" "$(median < "study_p$n")" "$(median < "parallel_$n")"
    done
fi
# Each case starts a shell and a sleep, which xargs -P pays as study does:
# it runs beside study, so that the ideal's share of the load is seen.
for n in 1 4 15 99; do
    : > "sleep_$n" ; : > "sleep_xargs_$n"
    for round in $(seq 3); do
        run_study "$n" 'sleep 0.1; echo x > ff$STUDY_STEM.32' >> "sleep_$n"
        run_xargs "$n" 'sleep 0.1; echo x > ff{}.32' >> "sleep_xargs_$n"
    done
    # The ideal: ceil(99 / N) rounds of 0.1 s.
    ideal=$(( (99 + n - 1) / n * 100000 ))
    report "99 cases of 0.1 s, N = $n, ideal" "$(median < "sleep_$n")" "$ideal"
    report "99 cases of 0.1 s, N = $n, xargs -P" "$(median < "sleep_$n")" "$(median < "sleep_xargs_$n")"
done
: > idle ; : > idle_status
for round in $(seq "$rounds"); do
    seconds "$study" run --quiet >> idle
    seconds "$study" status >> idle_status
done
if command -v parallel > /dev/null; then
    # Every job of the log done: parallel --resume has nothing to do either.
    run_parallel 99 'echo x > ff{}.32' > /dev/null
    : > parallel_idle
    for round in $(seq "$rounds"); do
        seconds parallel -j 99 --resume --joblog parallel.log "cd {} && echo x > ff{}.32" :::: folders.txt >> parallel_idle
    done
    report "nothing to do (99 done), parallel" "$(median < idle)" "$(median < parallel_idle)"
    report "status (99 done), parallel" "$(median < idle_status)" "$(median < parallel_idle)"
else
    awk -v a="$(median < idle)" 'BEGIN { printf "%-34s study %8.1f ms\n", "nothing to do (99 done)", a / 1000 }'
    awk -v a="$(median < idle_status)" 'BEGIN { printf "%-34s study %8.1f ms\n", "status (99 done)", a / 1000 }'
fi
