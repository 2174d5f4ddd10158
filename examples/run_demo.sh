#!/usr/bin/env bash
# Walks the whole road of a study: dirgen, the folder creation batch,
# casegen, the solver step with study check and study run, the copy batch,
# tabconv, study report. The batches are Windows batches; here the demo
# carries out what the lines of the folder creation and copy batches say
# itself, reading them from the files dirgen wrote, and study runs the
# stand-in solver in each case folder in place of the per-case batch.
#   run_demo.sh STUDY_TEMPLATE DEMO_FOLDER DIRGEN CASEGEN TABCONV SOLVER STUDY
set -euo pipefail
export LC_ALL=C

template=$1 demo=$2 dirgen=$3 casegen=$4 tabconv=$5 solver=$6 study=$7
folder_batch=$'\x83\x74\x83\x48\x83\x8b\x83\x5f\x8d\xec\x90\xac.bat'   # フォルダ作成.bat
copy_batch=$'\x83\x52\x83\x73\x81\x5b_32.bat'                            # コピー_32.bat

step() { printf '\n== %s\n' "$*"; }
# Console and batch bytes are Shift_JIS with CR LF; show them as this terminal reads.
show() { tr -d '\r' | { iconv -f CP932 -t UTF-8 2>/dev/null || cat; }; }
# A batch line without its CR and its trailing blanks.
batch_lines() { sed -e 's/\r$//' -e 's/ *$//' "$1"; }

rm -rf "$demo"
mkdir -p "$demo"
cp "$template"/* "$demo"
cd "$demo"
echo "study folder: $demo"
ls | show

step "dirgen: reads re-re.d, writes $(printf %s "$folder_batch" | show) and $(printf %s "$copy_batch" | show)"
"$dirgen" | show

step "the folder creation batch, carried out by the demo"
batch_lines "$folder_batch" | while IFS= read -r line; do
    case $line in
        "@mkdir "*) folder=${line#@mkdir }; echo "$line  -> mkdir $folder"; mkdir -p -- "$folder" ;;
    esac
done

step "casegen: reads re-re.d, ff.d, ff.bat, ff_filelist.d; writes the case files and ff_GROUP.bat"
"$casegen" | show

step "work.txt: how casegen read ff.d (each section header; for each code-9 section its first line, ******* and the number of data lines, the data lines as read)"
sed -e 's/\r$//' -e 's/ *$//' work.txt
step "10/ff10.d against ff.d: the first data line of each code-9 section ends in six fields of 0.0, the value line holds the case value"
diff <(tr -d '\r' < ff.d) <(tr -d '\r' < 10/ff10.d) || true

step "study check: every problem of the study, before anything runs"
"$study" check
echo "no problem found"

# A word in single quotes for sh, whatever its characters.
sh_quoted() { printf "'%s'" "$(printf %s "$1" | sed "s/'/'\\\\''/g")"; }
# The stand-in solver reads the case's file list, as the per-case batch's
# solver line has the real one do.
solver_command="$(sh_quoted "$solver") ff_filelist.d"
step "study run: every case in its folder, two at a time, running: $solver_command"
"$study" run -j 2 --command "$solver_command"

step "study status"
"$study" status

step "the copy batch, carried out by the demo"
batch_lines "$copy_batch" | while IFS= read -r line; do
    case $line in
        "@copy "*) source=${line#@copy }; source=${source//\\//}
                   echo "$line  -> cp $source ."; cp -- "$source" . ;;
    esac
done

step "tabconv: converts every result table"
"$tabconv" | show

step "the converted tables"
for table in *.csv; do
    echo "-- $table"
    show < "$table"
done

step "study report: the whole study on one page"
"$study" report
