// The schedule runner on its kept threads: callers on several threads at
// once, each asking for another number of threads from run to run, every
// phase seeing all of the phase before it, and no run left asleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "conversion/phase_runner.h"

namespace orvan {
namespace {

// One schedule: the tasks of the first line fill a table (with a line that
// shares their phase), and every task of the line after checks all of it.
// Returns the number of checks that found the table incomplete.
int RunCheckedSchedule(int threads, int32_t tasks) {
  std::vector<int32_t> filled(static_cast<size_t>(tasks), 0);
  std::vector<int32_t> beside(static_cast<size_t>(tasks), 0);
  std::atomic<int> wrong{0};
  const int64_t expected = int64_t{tasks} * (tasks + 1) / 2;
  const std::vector<Phase> schedule = {
      {tasks, [&](int32_t i) { filled[static_cast<size_t>(i)] = i + 1; }},
      {tasks, [&](int32_t i) { beside[static_cast<size_t>(i)] = 1; }, Phase::Start::kWithPrevious},
      {tasks,
       [&](int32_t) {
         const int64_t sum = std::accumulate(filled.begin(), filled.end(), int64_t{0});
         const int32_t marks = std::accumulate(beside.begin(), beside.end(), 0);
         if (sum != expected || marks != tasks) wrong.fetch_add(1);
       }},
  };
  RunSchedule(threads, schedule);
  return wrong.load();
}

TEST(KeptThreads, ManyCallersAtOnceSeeEveryEarlierPhase) {
  constexpr int kCallers = 4;
  constexpr int kRuns = 150;
  std::promise<int> finished;
  std::future<int> result = finished.get_future();
  std::thread runner([&]() {
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    callers.reserve(kCallers);
    for (int caller = 0; caller < kCallers; ++caller) {
      callers.emplace_back([&wrong, caller]() {
        for (int run = 0; run < kRuns; ++run) {
          const int threads = 1 + (run * 7 + caller * 3) % 17;
          wrong.fetch_add(RunCheckedSchedule(threads, 1 + (run * 13) % 90));
        }
      });
    }
    for (std::thread& caller : callers) caller.join();
    finished.set_value(wrong.load());
  });
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "a schedule never ended";
    std::fflush(stdout);
    std::_Exit(1);  // its threads cannot be joined
  }
  runner.join();
  EXPECT_EQ(result.get(), 0);
}

}  // namespace
}  // namespace orvan
