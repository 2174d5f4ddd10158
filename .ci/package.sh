#!/usr/bin/env bash
# CI: the Debian package builds, holds what it should, installs, and the
# installed programs answer --help, show their manual page and run a study,
# by hand and with study prepare.
set -euo pipefail
cd "$(dirname "$0")/.."
./setup install build package

rm -rf build/release
cmake --workflow --preset package
deb=$(ls build/release/parameter-study-tools_*_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/casegen ./usr/bin/tabconv ./usr/bin/dirgen ./usr/bin/study \
            ./usr/share/man/man1/casegen.1 ./usr/share/man/man1/tabconv.1 \
            ./usr/share/man/man1/dirgen.1 ./usr/share/man/man1/study.1 \
            ./usr/share/man/man7/parameter-study.7; do
    grep -qx "$path" <<<"$contents" || { echo "package lacks $path"; exit 1; }
done
if grep -E 'stand_in_solver|_test$|layer_probe' <<<"$contents"; then
    echo "package holds what is not installed"; exit 1
fi

dpkg -i "$deb"
trap 'dpkg -r parameter-study-tools >/dev/null' EXIT
casegen --help | grep -q '^usage: casegen'
MANPAGER=cat man casegen | grep -q 'write every case'
MANPAGER=cat man 7 parameter-study | grep -q 'EXIT STATUS'
study --help | grep -q '^Usage: study'
MANPAGER=cat man study | grep -q 'study run'

study=$(mktemp -d)
cp examples/study/* "$study"
(
    cd "$study"
    dirgen > /dev/null
    for stem in 10 25 50 75 90; do mkdir "$stem"; done
    casegen > /dev/null
    for stem in 10 25 50 75 90; do
        [ -s "$stem/ff$stem.d" ] && [ -s "$stem/ff.bat" ] && [ -s "$stem/ff_filelist.d" ]
    done
    grep -q 'call FF.bat' ff_GROUP.bat
    study check
    [ "$(study run --dry-run | wc -l)" -eq 5 ]
)
# The installed study runs the installed programs beside it: the same files.
prepared=$(mktemp -d)
cp examples/study/* "$prepared"
(cd "$prepared" && study prepare > /dev/null)
diff -r -x 'study*' "$study" "$prepared"
rm -rf "$study" "$prepared"
echo "package: built, installed, --help, man and a study prepared and checked by the installed programs, by hand and by study prepare"
