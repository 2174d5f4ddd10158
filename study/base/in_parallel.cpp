#include "study/base/in_parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace study {

std::size_t processor_count() {
    static const std::size_t count = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    return count;
}

void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    // Reading files from the page cache scales with the processors: a
    // large study's case files are read on every one of them, up to this.
    constexpr std::size_t most_threads = 16;
    for_each_in_parallel(count, work, most_threads);
}

void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t most_threads) {
    const std::size_t threads = std::min({processor_count(), most_threads, count});
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    // Each thread takes the next index not yet taken: the files differ in
    // size, and a thread that drew the large ones would keep the rest waiting.
    std::atomic<std::size_t> next{0};
    const auto take_until_done = [&work, &next, count] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> workers;
    for (std::size_t helper = 1; helper < threads; ++helper) {
        // The system may refuse a thread (a limit on the user's processes,
        // which counts threads): those that started, this one among them,
        // take the indexes it would have taken.
        try {
            workers.emplace_back(take_until_done);
        } catch (const std::system_error&) {
            break;
        }
    }
    take_until_done();
    for (std::thread& worker : workers) worker.join();
}

}  // namespace study
