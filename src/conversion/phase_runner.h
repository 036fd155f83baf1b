// Runs a schedule of phases on a set of threads: the tasks of a phase are
// independent, and a phase starts once the phases before it have ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

namespace orvan {

// Runs work(context) on the calling thread and on up to `helpers` other
// threads at once, and returns once every one of them has left it. The
// helpers are kept from call to call (started when a call needs more than
// are free, never ended before the process), so that a run does not pay for
// starting and ending its threads; a helper that is busy elsewhere or slow
// to wake simply does not join, and the work is done by those that did.
void RunOnKeptThreads(int helpers, void (*work)(void*), void* context);

// Polls `ready` for up to about kWatchMicroseconds; true once it holds. The
// other tasks of a phase mostly end within that time, and a thread that is
// still running sees it at once, where one that slept waits to be woken: in
// WebAssembly each wake-up costs tens of microseconds, more when the woken
// threads queue for the condition variable's mutex, and on a busy machine a
// woken thread can wait a scheduler tick for a processor.
inline constexpr int kWatchMicroseconds = 100;

template <class Ready>
bool WatchBriefly(const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kWatchMicroseconds);
  for (;;) {
    for (int poll = 0; poll < 64; ++poll) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

// Runs phases of independent tasks on `count` threads: `ends[p]` is the
// number of tasks of phases 0 .. p together, and task(p, i) runs task i of
// phase p. A task of phase p starts only once every task of the phases
// before it has ended; within a phase each thread takes the next task not yet
// taken. A thread that has to wait first watches for the phase's end for a
// short while, then sleeps until the last task of the phase ends, and a
// thread that joins late simply finds fewer tasks left: nobody waits for a
// thread that has not joined.
template <class Task>
void RunPhases(int count, const int32_t* ends, int phases, const Task& task) {
  std::atomic<int32_t> next{0};
  std::atomic<int32_t> done{0};
  // Waiting goes through a mutex and a condition variable, not the atomic's
  // own wait: some standard libraries (mingw's) emulate that one in a way
  // that can miss a wake-up and leave the threads asleep for good. The last
  // task of a phase takes the mutex before it wakes the others, so a thread
  // that has just seen the phase unfinished is already waiting by then.
  std::mutex mutex;
  std::condition_variable phase_ended;
  const int32_t all = ends[phases - 1];
  auto work = [&]() {
    int phase = 0;
    for (int32_t i = next.fetch_add(1); i < all; i = next.fetch_add(1)) {
      for (; i >= ends[phase]; ++phase) {
        const auto ended = [&]() { return done.load(std::memory_order_acquire) >= ends[phase]; };
        if (WatchBriefly(ended)) continue;
        std::unique_lock<std::mutex> lock(mutex);
        phase_ended.wait(lock, ended);
      }
      task(phase, phase == 0 ? i : i - ends[phase - 1]);
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == ends[phase]) {
        mutex.lock();
        mutex.unlock();
        phase_ended.notify_all();
      }
    }
  };
  RunOnKeptThreads(count - 1, [](void* context) { (*static_cast<decltype(work)*>(context))(); }, &work);
}

// One line of a schedule: `tasks` independent tasks, body(i) running task i.
// A line that starts after the one before waits until every task above it
// has ended; one that runs with the one before shares its phase, and the
// threads take its tasks as soon as those above are taken.
struct Phase {
  enum class Start { kAfterPrevious, kWithPrevious };
  int32_t tasks = 0;
  std::function<void(int32_t)> body;
  Start start = Start::kAfterPrevious;
};

// Runs the lines of `schedule` in order on `threads` threads (RunPhases).
void RunSchedule(int threads, std::span<const Phase> schedule);

}  // namespace orvan
