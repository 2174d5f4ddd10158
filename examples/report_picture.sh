#!/usr/bin/env bash
# Takes the README's picture of a study's report page: a study of 90 cases
# (the example study's templates, case values 0.01 to 0.90) walked with the
# programs as built and a small solver of this script's own, whose curves
# bend more as the case value grows; four of its cases stop after 17 of 40
# rows (partial) and two fail. Then the top of the page as a headless
# chromium shows it, with the flags the browser tests use.
#   report_picture.sh BUILD PICTURE.png
#   (after cmake --build --preset dev: examples/report_picture.sh build/dev examples/study_report.png)
set -euo pipefail
export LC_ALL=C
build=$(realpath "$1") picture=$(realpath -m "$2")
examples=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
study="$work/study"
mkdir -p "$study"
cp "$examples"/study/ff.d "$examples"/study/ff.bat "$examples"/study/ff_filelist.d "$study"
{
    printf 'Cantilever beam: tip load study, 90 cases\r\nC:\\ffsolver\r\n90\r\n'
    for i in $(seq 1 90); do printf '0.%02d\r\n' "$i"; done
} > "$study/re-re.d"

# The solver: 40 stations along the beam, the deflection under a tip load
# that grows with the case value, stiffening a little as it bends.
cat > "$work/solve.sh" <<'EOF'
stem=${PWD##*/}
rows=40
case $stem in 33|47|61|74) rows=17 ;; esac
awk -v v="0.$stem" -v rows="$rows" -v out="ff$stem.32" 'BEGIN {
    printf "%5d Cantilever beam: tip load study\r\n", rows > out
    for (i = 1; i <= rows; i++) {
        x = 500 * i / 40
        w = 100 * v * x * x * (1500 - x) / 2.52e10 / (1 + 1.5 * v * x / 500)
        printf "%5d%10.4f%10.4f\r\n", i, x, -w > out
    }
}'
case $stem in 20|80) echo "solver: no convergence at step 12" >&2; exit 3 ;; esac
EOF

cd "$study"
folder_batch=$'\x83\x74\x83\x48\x83\x8b\x83\x5f\x8d\xec\x90\xac.bat'   # フォルダ作成.bat
copy_batch=$'\x83\x52\x83\x73\x81\x5b_32.bat'                            # コピー_32.bat
"$build/dirgen/dirgen" >/dev/null
sed -n 's/^@mkdir \(.*\)\r$/\1/p' "$folder_batch" | xargs mkdir -p
"$build/casegen/casegen" >/dev/null
"$build/study/study" run -j 8 --quiet --command "sh '$work/solve.sh'" >/dev/null || true
sed -n 's/^@copy \(.*\)\r$/\1/p' "$copy_batch" | tr '\\' '/' | while IFS= read -r table; do
    [ -f "$table" ] && cp "$table" .
done
"$build/tabconv/tabconv" >/dev/null
"$build/study/study" report >/dev/null

profile="$work/profile"
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)   # the sandbox refuses to run as root
chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" "${sandbox[@]}" \
    --hide-scrollbars --window-size=1000,1180 --screenshot="$picture" "file://$study/study.html" >/dev/null 2>&1
echo "$picture"
