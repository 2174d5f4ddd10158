// Work on many files at once: fingerprints of case files and result
// tables, which run to hundreds of megabytes in a large study, are read on
// a few threads.
#pragma once

#include <cstddef>
#include <functional>

namespace study {

// How many processors there are (at least one), asked of the system once:
// the answer is a file the system is read for at every asking, and a run
// asks at every case it starts.
std::size_t processor_count();

// Calls `work` with every index from 0 to count - 1, each once, on up to
// sixteen threads (fewer where the system starts no more); returns when
// all are done. `work` must be safe to call from several threads at once
// for different indexes.
void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work);

// The same on up to `most_threads` threads.
void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t most_threads);

}  // namespace study
