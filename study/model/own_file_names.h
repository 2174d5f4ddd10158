// The files `study` keeps of its own, beside a study's files. `study`
// writes nothing else into a study folder, but for the programs' own files
// that `prepare` and `convert` have the programs write.
#pragma once

namespace study {

// The case list, in the study folder.
inline constexpr const char* case_list_name = "re-re.d";

// The templates casegen copies into every case folder.
inline constexpr const char* solver_template_name = "ff.d";
inline constexpr const char* batch_template_name = "ff.bat";
inline constexpr const char* file_list_template_name = "ff_filelist.d";

// The job log, in the study folder: one tab-separated line per finished attempt.
inline constexpr const char* attempt_log_name = "study_jobs.tsv";

// In the study folder: the fingerprints `run` took of the cases' solver
// inputs, each with the file's identity and times as it was read, so that
// a later command need not read an input that has not changed.
inline constexpr const char* fingerprint_stamps_name = "study_stamps.txt";

// The study's lock, in the study folder: held by the command that changes
// the study's files now (run, submit, cancel), with its words.
inline constexpr const char* lock_file_name = "study.lock";

// In the study folder: what `prepare` made the case files from and what
// casegen wrote, by their fingerprints.
inline constexpr const char* prepared_record_name = "study_prepared.txt";

// In the study folder while `prepare` or `convert` runs: a folder of
// study's own for the record prepare writes before it moves it into place
// and for convert's runs of tabconv; removed when the command ends.
inline constexpr const char* work_folder_name = "study_work";

// The report page study report writes by default, in the study folder.
inline constexpr const char* report_page_name = "study.html";

// In every case folder: what the attempts printed on standard output and
// standard error.
inline constexpr const char* case_log_name = "study_case.log";

// In the study folder: the job script `submit` writes and hands to sbatch,
// and the last submitted job array (its id, when, which cases).
inline constexpr const char* job_script_name = "study_job.sh";
inline constexpr const char* submitted_array_name = "study_slurm_job.txt";

// In every case folder a Slurm array task ran in: each run's job, start,
// end and exit status, written by that task alone.
inline constexpr const char* task_record_name = "study_task.txt";

// In a case folder while an array task runs it: the task's claim on the
// folder (a folder, made and removed by the task), so that no second run
// of the case starts beside it.
inline constexpr const char* case_claim_name = "study_claim";

// In the study folder: Slurm's own output of each array task, as
// JOB_TASK.out.
inline constexpr const char* slurm_output_folder_name = "study_slurm";

}  // namespace study
