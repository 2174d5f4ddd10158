/*
 * Splits the indexes among a few threads by a fixed stride, without a queue or lock, and joins
 * them before returning.
 */
#include "study/in_parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace study {

void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    constexpr std::size_t most_threads = 8;
    // hardware_concurrency may return 0, hence the floor of 1; a count of 0 gives no threads and
    // no calls.
    const std::size_t threads = std::min({std::max<std::size_t>(std::thread::hardware_concurrency(), 1), most_threads,
                                          count});
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::vector<std::thread> workers;
    for (std::size_t first = 0; first < threads; ++first) {
        workers.emplace_back([&work, first, threads, count] {
            // With 10 indexes on 4 threads, the second takes 1, 5 and 9.
            for (std::size_t i = first; i < count; i += threads) work(i);
        });
    }
    for (std::thread& worker : workers) worker.join();
}

}  // namespace study
