#include "study/slurm/job_script.h"

#include "study/base/string_helpers.h"
#include "study/model/case_command.h"
#include "study/model/own_file_names.h"

namespace study {

namespace {

// What every task does once the case block has set case_folder,
// input_file, result_file, the STUDY_* variables and the command's
// arguments ("$@"). Its own words go to standard output, which is Slurm's
// output file of the task.
//
// Two runs of one case must never solve it at once in its folder: Slurm
// runs a task again when it loses its node, and a node that lost only its
// slurmd still runs the first. So a run first claims the case folder with
// an atomic mkdir (a lock that works on every shared file system) and
// keeps the claim alive with a heartbeat while it holds it. A run that
// finds the claim held waits while the holder lives (its heartbeat moves
// on, or it is a process of this node that is still there) and takes a
// claim over whose holder has gone. When the run it waited for did the
// case, it does not do it again.
//
// A holder that only stalled (its node froze past the claim's three beats)
// wakes to find its claim taken over: its beat, which looks at the claim
// every second, notices at once, writes a lost-claim record into the task
// record first and then ends the run's solver with every process it
// started; the run writes no end of its own. Nothing that run wrote counts:
// a lost-claim record of another run in the block of the run that counts,
// or after its end, makes the case a conflict, to be run again.
//
// Each run appends its block to the task record: at the start its job,
// task, restart count, node, time and the fingerprints (cksum) of the
// solver input and the result table; at the end the time, the exit
// status, the result table's fingerprint and whether the run wrote it.
constexpr const char* task_body = R"script(now() { date -u +%Y-%m-%dT%H:%M:%SZ; }
say() { printf 'study job: %s\n' "$*"; }
# "CRC SIZE" of a file as cksum prints them; "-" when there is no file.
fingerprint() {
  if [ -f "$1" ] && sum=$(cksum < "$1"); then
    set -- $sum
    printf '%s %s\n' "$1" "$2"
  else
    printf '%s\n' -
  fi
}
inode_of() {
  if [ -e "$1" ] && listed=$(ls -di -- "$1"); then
    set -- $listed
    printf '%s\n' "$1"
  else
    printf '%s\n' -
  fi
}
# The value of a key in the last run of the task record.
last_run() {
  awk -v key="$1" '$1 == "job" { value = "" } $1 == key { value = substr($0, length(key) + 2) } END { print value }' \
    "$task_record" 2>/dev/null
}

job=${SLURM_ARRAY_JOB_ID:-}
task=$SLURM_ARRAY_TASK_ID
restart=${SLURM_RESTART_COUNT:-0}
node=${SLURMD_NODENAME:-}
holder=$(printf 'job %s\ntask %s\nrestart %s\nhost %s\npid %s' "$job" "$task" "$restart" "$node" "$$")
beat_seconds=${STUDY_CLAIM_BEAT:-10}
case $beat_seconds in ''|*[!0-9]*|0) beat_seconds=10 ;; esac
stale_beats=3

holds_claim() { [ "$(cat "$claim/holder" 2>/dev/null)" = "$holder" ]; }
# Read twice: one read that a shared file system fails is no takeover.
still_holds_claim() { holds_claim || holds_claim; }
release() { if holds_claim; then rm -rf "$claim"; fi; }
lose_claim() {
  printf 'lost_claim job %s restart %s host %s at %s\n' "$job" "$restart" "$node" "$(now)" >> "$task_record"
}
# The process ids of the solver and of every process it started, however deep.
solver_tree() {
  ps -A -o pid= -o ppid= 2>/dev/null | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      tree[root] = 1
      print root
      do {
        grown = 0
        for (pid in parent) if (!(pid in tree) && (parent[pid] in tree)) { tree[pid] = 1; print pid; grown = 1 }
      } while (grown)
    }'
}
# Stopped first, so that none of them writes or starts another, then killed.
end_solver() {
  pids=$(solver_tree "$1")
  kill -STOP $pids 2>/dev/null
  pids="$pids $(solver_tree "$1")"
  kill -STOP $pids 2>/dev/null
  kill -KILL $pids 2>/dev/null
}
# Looks at the claim every second, so that a run that wakes from a stall
# finds out at once; moves the heartbeat on every beat_seconds.
beat() {
  count=0 seconds=0 solver=
  while still_holds_claim; do
    [ -n "$solver" ] || solver=$(cat "$claim/solver" 2>/dev/null)
    if [ "$seconds" -eq 0 ]; then
      count=$((count + 1))
      printf '%s\n' "$count" > "$claim/beat.new" && mv -f "$claim/beat.new" "$claim/beat"
    fi
    seconds=$(((seconds + 1) % beat_seconds))
    sleep 1
  done
  lose_claim
  # The solver's process id is read only from a claim this run holds: the
  # one there now is the other run's. A run that stalled before the beat's
  # first look at it leaves its solver to end by itself, and the lost-claim
  # record still makes the case a conflict.
  if [ -n "$solver" ]; then end_solver "$solver"; fi
}
stop_beat() {
  if [ -n "${beat_pid:-}" ]; then kill "$beat_pid" 2>/dev/null; wait "$beat_pid" 2>/dev/null; fi
  beat_pid=
}
take_claim() {
  seen_beat= unchanged=0 said=
  until mkdir "$claim" 2>/dev/null; do
    held_by=$(tr '\n' ' ' < "$claim/holder" 2>/dev/null)
    held_pid=$(sed -n 's/^pid //p' "$claim/holder" 2>/dev/null)
    held_host=$(sed -n 's/^host //p' "$claim/holder" 2>/dev/null)
    beat_now=$(cat "$claim/beat" 2>/dev/null)
    if [ -z "$said" ]; then
      say "case $task is claimed by another run (${held_by:-starting}); waiting while it lives"
      said=yes
    fi
    if [ -n "$held_pid" ] && [ "$held_host" = "$node" ] && ! kill -0 "$held_pid" 2>/dev/null; then
      unchanged=$stale_beats
    elif [ "$beat_now" = "$seen_beat" ]; then
      unchanged=$((unchanged + 1))
    else
      seen_beat=$beat_now unchanged=0
    fi
    if [ "$unchanged" -ge "$stale_beats" ] && mkdir "$claim/takeover" 2>/dev/null; then
      say "the claim of case $task (${held_by:-unnamed}) has no living holder; taken over"
      mv -f "$claim" "$claim.stale.$$" && rm -rf "$claim.stale.$$"
      continue
    fi
    sleep "$beat_seconds"
  done
  printf '%s\n' "$holder" > "$claim/holder.new" && mv -f "$claim/holder.new" "$claim/holder"
}

cd -P -- "$study_folder" && cd -P -- "./$case_folder" || exit 2
take_claim || exit 2
trap 'stop_beat; release; exit 143' TERM
trap 'stop_beat; release; exit 130' INT
beat < /dev/null > /dev/null 2>&1 &
beat_pid=$!
if [ -n "$job" ] && [ "$(last_run job)" = "$job" ] && [ "$(last_run exit)" = 0 ] && [ -z "$(last_run lost_claim)" ] &&
  [ "$(last_run table_written)" = yes ] && [ "$(last_run table_after)" = "$(fingerprint "$result_file")" ] &&
  [ "$(last_run input)" = "$(fingerprint "$input_file")" ]; then
  say "case $task was done by run $(last_run restart) of this task on $(last_run host); not run again"
  stop_beat
  release
  exit 0
fi

inode_before=$(inode_of "$result_file")
if [ -f "$result_file" ]; then touch -r "$result_file" "$claim/table_time"; fi
{
  printf 'job %s\n' "$job"
  printf 'task %s\n' "$task"
  printf 'restart %s\n' "$restart"
  printf 'host %s\n' "$node"
  printf 'start %s\n' "$(now)"
  printf 'input %s\n' "$(fingerprint "$input_file")"
  printf 'table_before %s\n' "$(fingerprint "$result_file")"
} >> "$task_record" || { stop_beat; release; exit 2; }
# The solver tells the beat its process id, for the beat to end it should
# the claim be taken over.
sh -c 'printf "%s\n" "$$" > "$0" && exec "$@"' "$claim/solver" "$@" > "$case_log" 2>&1 < /dev/null
status=$?
stop_beat
if ! still_holds_claim; then
  lose_claim
  say "the claim of case $task was taken over by another run while this one stalled; its solver was ended, and nothing it wrote counts"
  exit 2
fi
written=no
if [ -f "$result_file" ]; then
  if [ "$(inode_of "$result_file")" != "$inode_before" ] ||
    [ -n "$(find "$result_file" -newer "$task_record")" ] ||
    { [ -f "$claim/table_time" ] && [ -n "$(find "$result_file" -newer "$claim/table_time")" ]; }; then
    written=yes
  fi
fi
{
  printf 'end %s\n' "$(now)"
  printf 'exit %s\n' "$status"
  printf 'table_after %s\n' "$(fingerprint "$result_file")"
  printf 'table_written %s\n' "$written"
} >> "$task_record"
release
exit "$status"
)script";

std::string case_block(const Case& entry, const std::optional<std::string>& command_text) {
    const CaseCommand command = case_command(entry, command_text);
    std::string block = "  " + std::to_string(entry.number) + ")\n";
    block += "    case_folder=" + shell_quoted(entry.folder.string()) + "\n";
    block += "    input_file=" + shell_quoted(entry.input_file.filename().string()) + "\n";
    block += "    result_file=" + shell_quoted(entry.result_file.filename().string()) + "\n";
    for (const auto& [name, value] : command.environment) {
        // The names are our own STUDY_* names; only the values need quoting.
        block += "    " + name + "=" + shell_quoted(value) + "; export " + name + "\n";
    }
    block += "    set --";
    for (const std::string& argument : command.arguments) block += " " + shell_quoted(argument);
    block += "\n    ;;\n";
    return block;
}

std::string directives(const std::vector<const Case*>& cases, const JobScriptOptions& options) {
    std::string lines = "#SBATCH --job-name=study\n";
    lines += "#SBATCH --array=" + array_list(cases, options.max_running) + "\n";
    // Relative to the folder sbatch runs in, the study folder: a folder
    // with blanks would not fit the line. Appended to, so that a run
    // Slurm starts again keeps what the first one said.
    lines += "#SBATCH --output=" + std::string(slurm_output_folder_name) + "/%A_%a.out\n";
    lines += "#SBATCH --open-mode=append\n";
    lines += options.requeue ? "#SBATCH --requeue\n" : "#SBATCH --no-requeue\n";
    if (options.partition) lines += "#SBATCH --partition=" + *options.partition + "\n";
    if (options.time_limit) lines += "#SBATCH --time=" + *options.time_limit + "\n";
    if (options.memory) lines += "#SBATCH --mem=" + *options.memory + "\n";
    return lines;
}

}  // namespace

std::string array_list(const std::vector<const Case*>& cases, std::optional<int> max_running) {
    std::string list;
    for (std::size_t i = 0; i < cases.size();) {
        std::size_t last = i;
        while (last + 1 < cases.size() && cases[last + 1]->number == cases[last]->number + 1) ++last;
        if (!list.empty()) list += ',';
        list += std::to_string(cases[i]->number);
        if (last > i) list += "-" + std::to_string(cases[last]->number);
        i = last + 1;
    }
    if (max_running) list += "%" + std::to_string(*max_running);
    return list;
}

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "N", "N:N" or "N:N:N": the part of a time limit after its days.
bool clock_form(std::string_view text, int most_fields) {
    int fields = 0;
    for (std::size_t start = 0;; ++fields) {
        const std::size_t colon = text.find(':', start);
        if (!all_digits(text.substr(start, colon - start))) return false;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return fields + 1 <= most_fields;
}

}  // namespace

bool slurm_partition_form(std::string_view text) {
    constexpr std::string_view name_characters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-";
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view name = text.substr(start, comma - start);
        if (name.empty() || name.find_first_not_of(name_characters) != std::string_view::npos) return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

bool slurm_time_form(std::string_view text) {
    if (text == "infinite" || text == "INFINITE" || text == "unlimited" || text == "UNLIMITED") return true;
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return clock_form(text, 3);
    return all_digits(text.substr(0, dash)) && clock_form(text.substr(dash + 1), 3);
}

bool slurm_memory_form(std::string_view text) {
    if (!text.empty() && std::string_view("KMGTkmgt").find(text.back()) != std::string_view::npos) {
        text.remove_suffix(1);
    }
    return all_digits(text);
}

std::string job_script(const std::vector<const Case*>& cases, const JobScriptOptions& options) {
    std::string script = "#!/bin/sh\n";
    script += "# The cases of a study as one Slurm job array, written by study submit.\n";
    script += "# Array task N runs case N in its case folder: its output into ";
    script += std::string(case_log_name) + ",\n# each run's start, end and exit status into ";
    script += std::string(task_record_name) + " there.\n";
    script += directives(cases, options);
    script += "\nstudy_folder=" + shell_quoted(options.study_folder) + "\n";
    script += "case_log=" + shell_quoted(case_log_name) + "\n";
    script += "task_record=" + shell_quoted(task_record_name) + "\n";
    script += "claim=" + shell_quoted(case_claim_name) + "\n";
    script += "case \"${SLURM_ARRAY_TASK_ID:-}\" in\n";
    for (const Case* entry : cases) script += case_block(*entry, options.command_text);
    script += "  *)\n";
    script += "    printf '%s\\n' \"study job: no case ${SLURM_ARRAY_TASK_ID:-} in this job\" >&2\n";
    script += "    exit 2\n";
    script += "    ;;\nesac\n\n";
    script += task_body;
    return script;
}

}  // namespace study
