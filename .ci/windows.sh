#!/usr/bin/env bash
# CI step of the Windows build: installs what a fresh machine lacks (with
# ./setup: the i386 architecture, the MinGW-w64 i686 cross compiler, Wine
# with its 32-bit loader, GoogleTest's sources, mandoc for the manual pages;
# then the ja_JP.UTF-8 locale), then runs the windows workflow: configure,
# build, every test under Wine, the release zip.
set -euo pipefail
cd "$(dirname "$0")/.."

./setup install build windows

if ! locale -a | grep -qix 'ja_JP\.utf-\{0,1\}8'; then
  if grep -q '^# *ja_JP.UTF-8 UTF-8' /etc/locale.gen; then
    sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  else
    echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
  fi
  locale-gen
fi

cmake --workflow --preset windows

# The release zip holds exactly these files (below its top folder): the
# programs, README.txt and the manual pages as HTML pages.
expected_files=(
  README.txt
  bin/casegen.exe
  bin/dirgen.exe
  bin/study.exe
  bin/tabconv.exe
  doc/casegen.1.html
  doc/dirgen.1.html
  doc/parameter-study.7.html
  doc/study.1.html
  doc/tabconv.1.html
)
zip=$(ls build/windows/parameter-study-tools-*-win32.zip)
listing=$(cmake -E tar tf "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | sort)
expected=$(printf '%s\n' "${expected_files[@]}" | sort)
if [ "$listing" != "$expected" ]; then
  echo "the release zip holds:"; echo "$listing"
  echo "expected:"; echo "$expected"
  exit 1
fi
# Each page is the page it is named after, and README.txt has CR LF line ends.
unpacked=build/windows/zip-contents
rm -rf "$unpacked"; mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "../$(basename "$zip")")
top=$(ls "$unpacked")
for page in "$unpacked/$top"/doc/*.html; do
  name=$(basename "$page" .html)  # casegen.1
  title=$(printf '%s(%s)' "${name%.*}" "${name##*.}" | tr '[:lower:]' '[:upper:]')
  grep -q "<title>$title</title>" "$page" || { echo "$page is not the page $title"; exit 1; }
done
grep -q $'road of a study\r$' "$unpacked/$top/README.txt" || { echo "README.txt has no CR LF line ends"; exit 1; }
echo "windows: every test passed under Wine; $zip holds the programs, README.txt and the manual pages"
