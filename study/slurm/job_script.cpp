#include "study/slurm/job_script.h"

#include "study/case_command.h"
#include "study/study_files.h"
#include "study/text.h"

namespace study {

namespace {

// What every task does once the case block has set case_folder, the
// STUDY_* variables and the command's arguments ("$@").
constexpr const char* task_body = R"script(now() { date -u +%Y-%m-%dT%H:%M:%SZ; }
cd -- "$study_folder" && cd -- "$case_folder" || exit 2
{
  printf 'job %s\n' "${SLURM_ARRAY_JOB_ID:-}"
  printf 'task %s\n' "$SLURM_ARRAY_TASK_ID"
  printf 'host %s\n' "${SLURMD_NODENAME:-}"
  printf 'start %s\n' "$(now)"
} > "$task_record" || exit 2
"$@" > "$case_log" 2>&1 < /dev/null
status=$?
{
  printf 'end %s\n' "$(now)"
  printf 'exit %s\n' "$status"
} >> "$task_record"
exit "$status"
)script";

std::string case_block(const Case& entry, const std::optional<std::string>& command_text) {
    const CaseCommand command = case_command(entry, command_text);
    std::string block = "  " + std::to_string(entry.number) + ")\n";
    block += "    case_folder=" + shell_quoted(entry.folder.string()) + "\n";
    for (const auto& [name, value] : command.environment) {
        // The names are our own STUDY_* names; only the values need quoting.
        block += "    " + name + "=" + shell_quoted(value) + "; export " + name + "\n";
    }
    block += "    set --";
    for (const std::string& argument : command.arguments) block += " " + shell_quoted(argument);
    block += "\n    ;;\n";
    return block;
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

bool fits_directive(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return !text.empty();
}

std::string job_script(const std::vector<const Case*>& cases, const JobScriptOptions& options) {
    std::string script = "#!/bin/sh\n";
    script += "# The cases of a study as one Slurm job array, written by study submit.\n";
    script += "# Array task N runs case N in its case folder: its output into ";
    script += std::string(case_log_name) + ",\n# its start, end and exit status into ";
    script += std::string(task_record_name) + " there.\n";
    script += "#SBATCH --job-name=study\n";
    script += "#SBATCH --array=" + array_list(cases, options.max_running) + "\n";
    // Each task writes its own case's log; Slurm's own output file would be
    // one more file per task in the study folder.
    script += "#SBATCH --output=/dev/null\n";
    if (options.partition) script += "#SBATCH --partition=" + *options.partition + "\n";
    if (options.time_limit) script += "#SBATCH --time=" + *options.time_limit + "\n";
    script += "\nstudy_folder=" + shell_quoted(options.study_folder) + "\n";
    script += "case_log=" + shell_quoted(case_log_name) + "\n";
    script += "task_record=" + shell_quoted(task_record_name) + "\n";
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
