// Splits an image's rows, or its columns, among a few threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <vector>

#include "common/threads.h"
#if QUORVEL_THREADS
#include <thread>
#endif

namespace quorvel {

// Where every pixel (or every column's sum) is computed on its own, the work
// can be split among threads without changing a byte. A few threads already
// bring the preview well under the time of the STL; more would mostly
// compete with other work.
constexpr unsigned kMaxThreads = 8;
constexpr int32_t kMinRowsPerThread = 32;

// Runs body(firstRow, endRow) over [0, rows) in contiguous blocks, one block
// on the calling thread (all of [0, rows) as one block where the core has no
// threads). A thread that cannot be started leaves its block to
// the caller; an exception in any block is rethrown after all have ended.
template <class Body>
void forRowBlocks(int32_t rows, const Body& body) {
#if !QUORVEL_THREADS
  body(0, rows);
#else
  unsigned threads = std::thread::hardware_concurrency();
  threads = std::min(std::max(threads, 1u), kMaxThreads);
  threads = std::min(threads, static_cast<unsigned>(std::max(rows / kMinRowsPerThread, 1)));
  const int32_t per = (rows + static_cast<int32_t>(threads) - 1) / static_cast<int32_t>(threads);
  std::vector<std::exception_ptr> failures(threads);
  std::vector<std::thread> workers;
  workers.reserve(threads);
  auto run = [&](unsigned block) {
    try {
      const int32_t first = static_cast<int32_t>(block) * per;
      body(first, std::min(rows, first + per));
    } catch (...) {
      failures[block] = std::current_exception();
    }
  };
  std::vector<unsigned> inlineBlocks{0};
  for (unsigned block = 1; block < threads; ++block) {
    try {
      workers.emplace_back(run, block);
    } catch (const std::system_error&) {
      inlineBlocks.push_back(block);
    }
  }
  for (unsigned block : inlineBlocks) run(block);
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
#endif
}

}  // namespace quorvel
