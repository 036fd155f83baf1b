// The schedule runner on its kept threads: callers on several threads at
// once, each asking for another number of threads from run to run, every
// phase seeing all of the phase before it, and no run left asleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/phase_runner.h"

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

// The count `work` returns, from a thread of its own. A run that has not
// ended within a minute fails the test and ends the process: its threads,
// asleep for good, cannot be joined.
int WithinAMinute(const char* what, const std::function<int()>& work) {
  std::promise<int> finished;
  std::future<int> result = finished.get_future();
  std::thread runner([&]() { finished.set_value(work()); });
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << what << " never ended";
    std::fflush(stdout);
    std::_Exit(1);
  }
  runner.join();
  return result.get();
}

// work(caller) on `callers` threads at once; the sum of their counts.
int OnCallersAtOnce(int callers, const std::function<int(int)>& work) {
  std::atomic<int> sum{0};
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(callers));
  for (int caller = 0; caller < callers; ++caller) {
    threads.emplace_back([&sum, &work, caller]() { sum.fetch_add(work(caller)); });
  }
  for (std::thread& thread : threads) thread.join();
  return sum.load();
}

TEST(KeptThreads, ManyCallersAtOnceSeeEveryEarlierPhase) {
  constexpr int kRuns = 150;
  const int wrong = WithinAMinute("a schedule", []() {
    return OnCallersAtOnce(4, [](int caller) {
      int sum = 0;
      for (int run = 0; run < kRuns; ++run) {
        const int threads = 1 + (run * 7 + caller * 3) % 17;
        sum += RunCheckedSchedule(threads, 1 + (run * 13) % 90);
      }
      return sum;
    });
  });
  EXPECT_EQ(wrong, 0);
}

// A task that throws, on the caller or on a helper: the schedule throws it
// once the tasks already begun have ended, and no task of a later phase
// runs. Before, a helper waiting for the failed phase slept for good.
TEST(KeptThreads, AThrowingTaskEndsTheRunAndLeavesWithItsError) {
  const int wrong = WithinAMinute("a failed schedule", []() {
    int wrong = 0;
    for (const int threads : {1, 2, 8, 15}) {
      for (const int32_t failing : {0, 5, 39}) {
        std::atomic<int> later{0};
        const std::vector<Phase> schedule = {
            {40,
             [&](int32_t i) {
               if (i == failing) throw std::runtime_error("task failed");
             }},
            {40, [&](int32_t) { later.fetch_add(1); }},
        };
        bool thrown = false;
        try {
          RunSchedule(threads, schedule);
        } catch (const std::runtime_error&) {
          thrown = true;
        }
        if (!thrown || later.load() != 0) ++wrong;
      }
    }
    return wrong;
  });
  EXPECT_EQ(wrong, 0);
}

// Runs a call on `helpers` helpers whose work waits until every one of them
// and the caller are in it at once; false when they were not all there
// within ten seconds (a helper asleep for good).
bool AllJoin(int helpers) {
  struct Count {
    std::atomic<int> in{0};
    int want = 0;
    std::atomic<bool> missed{false};
  };
  auto count = std::make_shared<Count>();
  count->want = helpers + 1;
  RunOnKeptThreads(
      helpers,
      [](void* context) {
        Count& count = *static_cast<Count*>(context);
        count.in.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count.in.load() < count.want && std::chrono::steady_clock::now() < until) {
          std::this_thread::yield();
        }
        if (count.in.load() < count.want) count.missed.store(true);
      },
      count);
  return !count->missed.load() && count->in.load() == count->want;
}

// The processor time of the whole process so far, all its threads, in
// milliseconds (std::clock counts the wall time on Windows).
double ProcessMilliseconds() {
#ifdef _WIN32
  FILETIME created;
  FILETIME ended;
  FILETIME kernel;
  FILETIME user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user) == 0) return 0;
  const auto ticks = [](FILETIME time) {  // of 100 ns
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e4;
#else
  return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

// Calls said to come (ExpectKeptThreadsCall) by several callers at once, for
// more or fewer helpers than are kept and for watches that end before,
// during or long after the call: every run still sees each phase whole and
// none is left waiting.
TEST(KeptThreads, ExpectedCallsRunAsOthers) {
  constexpr int kRuns = 120;
  const int wrong = WithinAMinute("a schedule", []() {
    return OnCallersAtOnce(3, [](int caller) {
      constexpr int kHelpers[] = {-1, 0, 1, 3, 7, 40};
      constexpr int kWatchMicroseconds[] = {0, 50, 1000, 20000};
      int sum = 0;
      for (int run = 0; run < kRuns; ++run) {
        ExpectKeptThreadsCall(
            kHelpers[(run + caller) % 6],
            std::chrono::microseconds(kWatchMicroseconds[(run / 6 + caller) % 4]));
        if (run % 5 == caller) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int threads = 1 + (run * 5 + caller * 3) % 12;
        sum += RunCheckedSchedule(threads, 1 + (run * 11) % 70);
      }
      return sum;
    });
  });
  EXPECT_EQ(wrong, 0);
}

// A helper that watched for a call goes back to sleep once the call has come
// or its time is over, and the next call still wakes it. The watch is told
// from the process's processor time: four helpers watching for 0.2 s take
// about 0.8 s of it, four asleep next to none.
TEST(KeptThreads, AWatchEndsWithItsCallOrItsTime) {
  constexpr int kHelpers = 4;
  ASSERT_TRUE(AllJoin(kHelpers));  // they are kept from here on
  const auto busy_during_span = []() {
    const double start = ProcessMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ProcessMilliseconds() - start;
  };
  struct Case {
    const char* what;
    std::chrono::milliseconds watch;
    bool call;                      // the call comes before the span
    std::chrono::milliseconds gap;  // between the call (or the watch's start) and the span
    bool watching;                  // during the span
  };
  const Case cases[] = {
      {"no call yet", std::chrono::milliseconds(5000), false, std::chrono::milliseconds(0), true},
      {"the call came", std::chrono::milliseconds(5000), true, std::chrono::milliseconds(0), false},
      {"the watch is over", std::chrono::milliseconds(20), false, std::chrono::milliseconds(100),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectKeptThreadsCall(kHelpers, c.watch);
    if (c.call) {
      EXPECT_TRUE(AllJoin(kHelpers));
    }
    std::this_thread::sleep_for(c.gap);
    const double busy = busy_during_span();
    if (c.watching) {
      EXPECT_GT(busy, 100.0);
      EXPECT_TRUE(AllJoin(kHelpers));  // which ends the watch
    } else {
      EXPECT_LT(busy, 60.0);
      EXPECT_TRUE(AllJoin(kHelpers));  // woken from their sleep
    }
  }
}

}  // namespace
}  // namespace orvan
