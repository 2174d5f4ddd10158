#!/usr/bin/env bash
# Takes the README's picture of a study's report page: the top of the page
# as a headless chromium shows it, with the flags the browser tests use.
#   report_picture.sh PAGE PICTURE.png
#   (after the demo: examples/report_picture.sh build/dev/demo_study/study.html examples/study_report.png)
set -euo pipefail
page=$(realpath "$1") picture=$(realpath -m "$2")
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)   # the sandbox refuses to run as root
chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" "${sandbox[@]}" \
    --hide-scrollbars --window-size=1000,680 --screenshot="$picture" "file://$page" >/dev/null 2>&1
echo "$picture"
