// study prepare: steps 1 to 3 of a study in one command, by the programs
// themselves.
#include "study/commands.h"
#include "study/road/preparation.h"

namespace study {

CommandAction define_prepare(CLI::App&) {
    return [] { return prepare_study(); };
}

}  // namespace study
