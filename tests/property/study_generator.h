// Random study folders from a seed: case lists with valid and invalid
// labels and counts, solver input templates with section chains, batch and
// file list templates with keyed lines, result tables whole and broken, case
// folders that may be missing, old outputs left by earlier runs; lines long,
// blank, LF-only, and files ended early by Ctrl-Z. The same seed always
// gives the same study.
#pragma once

#include <cstdint>
#include <string>

#include "tests/property/study_model.h"

namespace study_property {

// A small generator of its own, so that a seed means the same study on
// every platform and standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // 0 .. n-1; n >= 1.
    int below(int n);
    // true `percent` times out of 100.
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

// The study of `seed`: its folders and its files.
Folder generate_study(std::uint64_t seed);

}  // namespace study_property
