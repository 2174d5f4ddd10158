#!/usr/bin/env bash
# Walks the whole road of a study: dirgen, the folder creation batch,
# casegen, the group driver batch with every per-case batch, the copy
# batch, tabconv. The batches are Windows batches; here the demo carries
# out what their lines say itself, reading them from the files the
# programs wrote.
#   run_demo.sh STUDY_TEMPLATE DEMO_FOLDER DIRGEN CASEGEN TABCONV SOLVER
set -euo pipefail
export LC_ALL=C

template=$1 demo=$2 dirgen=$3 casegen=$4 tabconv=$5 solver=$6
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

# A per-case batch: its solver line runs the stand-in solver in the case folder.
run_case_batch() {
    local batch
    batch=$(find . -maxdepth 1 -iname "$1" | head -n 1)
    batch_lines "$batch" | while IFS= read -r line; do
        case $line in
            "set "*)   echo "    $line  (the solver's folder on Windows; not used here)" ;;
            *ffsolve*) echo "    $line  -> stand-in solver ${line##*\" }"
                       "$solver" ${line##*\" } | sed 's/^/    /' ;;
        esac
    done
}

step "the group driver batch ff_GROUP.bat, carried out by the demo"
(
    batch_lines ff_GROUP.bat | while IFS= read -r line; do
        case $line in
            "CD "*)   folder=${line#CD }; folder=${folder//\\//}
                      echo "$line  -> cd $folder"; cd -- "$folder" ;;
            "call "*) echo "$line  -> the case's batch in $(basename "$PWD")"
                      run_case_batch "${line#call }" ;;
        esac
    done
)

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
