#!/usr/bin/env bash
# CI step: clang-tidy (Debian's clang-tidy-14) with the checks of
# .clang-tidy on the sources and headers of the folders below; any finding
# fails the step. The compile commands come from a configured build of its
# own, which is never built.
set -euo pipefail
cd "$(dirname "$0")/.."

# The folders checked, by name.
folders=(record_io cases casegen tabconv dirgen study)

./setup install build tidy

build=build/tidy
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DSTUDY_TESTS=OFF >/dev/null

root=$(pwd)
checked="$root/($(IFS='|'; echo "${folders[*]}"))/"
# The compile commands are g++'s: clang does not know some of its warnings.
# (Each file's count of warnings in code outside the folders is left out.)
run-clang-tidy-14 -p "$build" -quiet -j "$(nproc)" -header-filter="$checked" \
  -extra-arg=-Wno-unknown-warning-option "$checked" 2>&1 | grep -v ' warnings\? generated\.$'
echo "tidy: clang-tidy-14 found nothing in ${folders[*]}"
