/*
 * Prints one prefixed line on standard error per note, in the order given; an empty list prints
 * nothing.
 */
#include "study/base/notes.h"

#include <iostream>

namespace study {

void say_notes(std::string_view command, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) std::cerr << "study " << command << ": " << note << '\n';
}

}  // namespace study
