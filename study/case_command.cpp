/*
 * Builds what a case runs without starting it: a given command text replaces the case's batch
 * file, while the environment comes from the case either way.
 */
#include "study/case_command.h"

#include "study/process.h"

namespace study {

CaseCommand case_command(const Case& entry, const std::optional<std::string>& command_text) {
    CaseCommand command;
    // Only the batch's file name is passed, since the command runs in the case folder.
    command.arguments = command_text ? process::text_command(*command_text)
                                     : process::batch_command(entry.batch_file.filename().string());
    command.environment = {
        {"STUDY_CASE", std::to_string(entry.number)},
        {"STUDY_LABEL", entry.label_text()},
        {"STUDY_STEM", entry.stem},
        {"STUDY_VALUE", entry.value_text()},
    };
    return command;
}

}  // namespace study
