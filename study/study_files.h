// The files `study` keeps of its own, beside a study's files. `study`
// writes nothing else into a study folder.
#pragma once

namespace study {

// The case list, in the study folder.
inline constexpr const char* case_list_name = "re-re.d";

// The templates casegen copies into every case folder.
inline constexpr const char* solver_template_name = "ff.d";
inline constexpr const char* batch_template_name = "ff.bat";
inline constexpr const char* file_list_template_name = "ff_filelist.d";

// The job log, in the study folder: one tab-separated line per finished attempt.
inline constexpr const char* job_log_name = "study_jobs.tsv";

// In every case folder: what the last attempt printed on standard output
// and standard error.
inline constexpr const char* case_log_name = "study_case.log";

}  // namespace study
