// casegen: prepares a parameter study. From the case list and three
// templates it writes every case's solver input file, batch and file list
// into the case's folder, then the group driver batch.
#include "casegen/casegen.h"
#include "cases/program.h"
#include "record_io/record_io.h"

using namespace record_io;

namespace {

constexpr std::string_view usage =
    "usage: casegen\n"
    "Run in the study folder, without arguments. Reads the case list re-re.d and\n"
    "the templates ff.d, ff.bat and ff_filelist.d; writes into every case folder\n"
    "its solver input file, ff.bat and ff_filelist.d, and here ff_GROUP.bat and\n"
    "the scan trace work.txt. The case folders must exist.\n"
    "Any failure is one line beginning *ERR*; the exit status is always 0.\n"
    "See casegen(1) and parameter-study(7).";

// Progress messages, Shift_JIS: "の読み込み" is reading, "の書き込み" writing.
constexpr std::string_view reading_solver_template = "ff.d \x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd";
constexpr std::string_view writing_input_files =
    "ff\x81\x9b\x81\x9b\x81\x9b.d \x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd";
constexpr std::string_view reading_batch_template = "ff.bat \x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd";
constexpr std::string_view writing_batches = "ff.bat \x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd";
constexpr std::string_view reading_file_list_template =
    "ff_filelist.d \x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd";
constexpr std::string_view writing_file_lists =
    "ff_filelist.d \x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd";
// The literal is split after \x9b because a hex escape takes in every hex digit that follows it;
// joined up, the two f's would become part of the escape.
constexpr std::string_view writing_group_batch =
    "\x81\x9b" "ff\x81\x9b\x81\x9b\x81\x9b.bat \x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd";

// Carries one case at a time from the case list into case_tables. derive_names leaves the names in
// names_, and case_read, called next for the same label, files them with the value.
class CaseList final : public cases::CaseListReader {
public:
    void header_read(const cases::CaseListHeader&) override {}

    // Runs before the label is read as a number, so a stem that makes no valid name stops the run
    // ahead of any error in the value.
    void derive_names(std::int32_t, const cases::Label& label) override {
        names_ = cases::casegen::derive_case_names(label);
    }

    void case_read(std::int32_t index, const cases::Label&, float value) override {
        casegen::CaseTables& tables = casegen::case_tables;
        // Cases count from 1 and rows from 0, so case 1 fills row 0 of all seven tables.
        const std::size_t row = cases::row(index);
        tables.case_folder[row] = names_.case_folder;
        tables.case_folder_rel[row] = names_.case_folder_rel;
        tables.input_name[row] = names_.input_name;
        tables.batch_path[row] = names_.batch_path;
        tables.input_path[row] = names_.input_path;
        tables.filelist_path[row] = names_.filelist_path;
        tables.case_value[row] = value;
    }

private:
    cases::casegen::CaseNames names_;
};

using cases::say;

// The phases in the order of the run; each handles every case before the
// next begins.
void run_casegen() {
    CaseList reader;
    // Comes first because the phases take no arguments: what they need of the case list has to be
    // in the shared tables and header by then.
    casegen::case_list = cases::read_case_list(reader);

    say(reading_solver_template);
    casegen::scan_solver_template();

    say(writing_input_files);
    casegen::write_input_files();

    say(reading_batch_template);
    // Replaces the lines of ff.d in the one line store, so the input files must be written before
    // this. Unit 7 can be opened again because the scan closed it.
    casegen::read_template(7, "ff.bat");
    say(writing_batches);
    casegen::write_batches();

    say(reading_file_list_template);
    casegen::read_template(8, "ff_filelist.d");
    say(writing_file_lists);
    casegen::write_file_lists();

    say(writing_group_batch);
    casegen::write_group_batch();
}

}  // namespace

int main(int argc, char** argv) { cases::run_program(argc, argv, "casegen", usage, run_casegen); }
