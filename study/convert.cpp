// study convert: steps 5 and 6 of a study for the cases that are done.
#include "study/commands.h"
#include "study/road/conversion.h"

namespace study {

CommandAction define_convert(CLI::App&) {
    return [] { return convert_study(); };
}

}  // namespace study
