// Work on many files at once: fingerprints of case files and result
// tables, which run to hundreds of megabytes in a large study, are read on
// a few threads.
#pragma once

#include <cstddef>
#include <functional>

namespace study {

// Calls `work` with every index from 0 to count - 1, each once, on up to
// sixteen threads; returns when all are done. `work` must be safe to call
// from several threads at once for different indexes.
void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work);

// The same on up to `most_threads` threads.
void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t most_threads);

}  // namespace study
