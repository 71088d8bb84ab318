// Running one piece of work on several threads, for the cores that split
// their work into independent chunks.
#ifndef MORVANEL_THREAD_POOL_H
#define MORVANEL_THREAD_POOL_H

#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace morvanel_threads {

// Runs body(t) for t in [0, threads): t = 0 on the calling thread, the
// others on threads of their own. An exception from any of them sets `stop`,
// which the bodies poll to end early, and is rethrown (the first in thread
// order) once every thread has ended.
template <typename F>
void run_threads(int threads, std::atomic<bool>& stop, F&& body) {
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads > 1 ? threads : 1));
  std::vector<std::thread> pool;
  try {
    for (int t = 1; t < threads; ++t) {
      pool.emplace_back([&, t] {
        try {
          body(t);
        } catch (...) {
          errors[static_cast<std::size_t>(t)] = std::current_exception();
          stop = true;
        }
      });
    }
    body(0);
  } catch (...) {
    errors[0] = std::current_exception();
    stop = true;
  }
  for (std::thread& th : pool) th.join();
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace morvanel_threads

#endif
