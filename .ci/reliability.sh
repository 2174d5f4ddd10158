#!/usr/bin/env bash
# Reliability: each fuzz harness for a bounded time, then every test of the
# fuzz build (the seed corpora, the property test, the fault tests and the
# rest), all built with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. Fails on any crash, sanitizer report or broken
# invariant; prints the figures at the end.
#
#   FUZZ_SECONDS            seconds each harness runs (60)
#   STUDY_PROPERTY_STUDIES  studies the property test runs (300)
#
# A crash leaves its input in build/fuzz/reliability/; it reproduces with
# build/fuzz/fuzz/<harness> <input>, or in a plain build with
# `cmake --workflow --preset fuzz-replay` and
# build/fuzz-replay/fuzz/<harness>_replay <input>.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${FUZZ_SECONDS:-60}
export STUDY_PROPERTY_STUDIES=${STUDY_PROPERTY_STUDIES:-300}
harnesses=(fuzz_format_text fuzz_numeric fuzz_records)

./setup install build fuzz

started=$SECONDS
cmake --preset fuzz
cmake --build --preset fuzz

build=build/fuzz
work=$build/reliability
rm -rf "$work"
mkdir -p "$work"

# Fuzzing: each harness starts from its seed corpus, copied, so that the
# inputs it adds stay in the build folder.
declare -A executions seconds
for harness in "${harnesses[@]}"; do
  corpus=$work/corpus/$harness
  mkdir -p "$corpus"
  cp -r fuzz/corpus/"$harness"/. "$corpus"/
  options=(-max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$work/$harness-")
  [ -f fuzz/"$harness".dict ] && options+=(-dict=fuzz/"$harness".dict)
  log=$work/$harness.log
  echo "== fuzzing $harness for ${fuzz_seconds} s"
  begin=$SECONDS
  if ! "$build/fuzz/$harness" "${options[@]}" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "FAILED: $harness broke; its input is in $work" >&2
    exit 1
  fi
  seconds[$harness]=$((SECONDS - begin))
  executions[$harness]=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "   ${executions[$harness]} executions"
done

# Every test of the fuzz build, the property test and the fault tests
# among them, against the sanitized programs.
export STUDY_FIGURES=$PWD/$work/figures.txt
: >"$STUDY_FIGURES"
ctest --preset fuzz -j "$(nproc)"

echo
echo "== reliability figures"
total_runs=0
total_seconds=0
for harness in "${harnesses[@]}"; do
  printf '   %-18s %12s executions in %s s\n' "$harness" "${executions[$harness]}" "${seconds[$harness]}"
  total_runs=$((total_runs + executions[$harness]))
  total_seconds=$((total_seconds + seconds[$harness]))
done
printf '   fuzzing in all     %12s executions in %s s\n' "$total_runs" "$total_seconds"
awk '$1 == "property" { studies += $2; runs += $3; followed += $4 }
     END { printf "   property test      %s studies, %s program runs (%s followed to the byte)\n", studies, runs, followed }' \
  "$STUDY_FIGURES"
awk '$1 == "faults" { count[$2] += $3; total += $3 }
     END { line = "   faults injected   "; for (p in count) line = line " " p " " count[p] ","; print line " total " total }' \
  "$STUDY_FIGURES"
echo "   reliability step took $((SECONDS - started)) s"
