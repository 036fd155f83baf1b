// Runs a schedule of phases on a set of threads: the tasks of a phase are
// independent, and a phase starts once the phases before it have ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace orvan {

// Runs work(context) on the calling thread and on up to `helpers` other
// threads at once, and returns once the caller's own call has returned. The
// helpers are kept from call to call (started when a call needs more than
// are free or about to be, never ended before the process), so that a run
// does not pay for starting and ending its threads; each is woken by the
// call that gives it work, and a helper that is busy elsewhere or slow
// to wake simply does not join, and the work is done by those that did. A
// helper may still be inside work(context) when this returns (on its way out
// after the work's last piece has ended): each one that joined holds a share
// of `context`, so the work must keep what they touch then in it, and must
// itself know when its pieces have ended.
void RunOnKeptThreads(int helpers, void (*work)(void*), std::shared_ptr<void> context);

// Says that a call of RunOnKeptThreads for up to `helpers` helpers is
// expected within `watch`: each of those kept helpers that has no work
// watches for the call until then instead of sleeping, and goes back to sleep
// once the call has come or the time is over. A helper that slept for long is
// slow to start again (a woken thread can wait milliseconds for a processor,
// several scheduler ticks on a busy or virtual machine), so that a caller that
// knows of its call ahead (the page, when a click begins) lets them wake
// meanwhile. Only helpers already kept are woken; none is started.
void ExpectKeptThreadsCall(int helpers, std::chrono::microseconds watch);

// WatchBriefly polls `ready` for up to about kWatchMicroseconds; true once it
// holds. The other tasks of a phase mostly end within that time, and a thread
// that is still running sees it at once, where one that slept waits to be
// woken: in WebAssembly a wake-up costs from tens of microseconds to
// milliseconds (Chromium on a busy machine), and on a busy machine a woken
// thread can wait a scheduler tick for a processor. Watching longer (a
// millisecond for the phases, or a few for the next call) measured no faster in
// the page and slower natively on a busy machine: the watchers only took
// processors from the threads they waited for.
inline constexpr int kWatchMicroseconds = 100;

// Polls `ready` until it holds (true) or `until` has passed (false).
template <class Ready>
bool WatchUntil(std::chrono::steady_clock::time_point until, const Ready& ready) {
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

template <class Ready>
bool WatchBriefly(const Ready& ready) {
  return WatchUntil(
      std::chrono::steady_clock::now() + std::chrono::microseconds(kWatchMicroseconds), ready);
}

// What the threads of one RunPhases call share. It lives on the heap, held by
// the caller and by every helper that joined, so that the caller returns as
// soon as the last task has ended: a helper that ran it may be paused before
// it leaves (a scheduler tick on a busy machine), and what it touches on its
// way out (the counters, the mutex) is still here. The caller's phase ends
// and tasks are read only by a thread that holds a task not yet counted done,
// and the caller does not return before every task is.
class PhaseRunState {
 public:
  // `threads`: the most threads that work on it, the caller included.
  PhaseRunState(const int32_t* ends, int phases, int threads)
      : ends_(ends), all_(ends[phases - 1]), sleepers_(static_cast<size_t>(threads) + 1) {}

  // The place of a thread that joins, where it sleeps when it has to: the
  // caller's last wait has one of its own (caller_place()).
  int Join() { return joined_.fetch_add(1, std::memory_order_relaxed); }
  int caller_place() const { return static_cast<int>(sleepers_.size()) - 1; }

  // The next task not yet taken (at or past all() once none is left).
  int32_t Take() { return next_.fetch_add(1, std::memory_order_relaxed); }
  int32_t all() const { return all_; }
  int32_t end(int phase) const { return ends_[phase]; }
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

  // Until `count` tasks have ended: a short watch, then a sleep in `place`.
  void WaitFor(int32_t count, int place);
  // One task ended; `phase_end` is its phase's end, read before the count
  // rises (past it the caller may already have returned).
  void CountDone(int32_t phase_end);
  // A task threw: the tasks not yet begun are skipped, and the caller
  // throws the first such exception once every task has ended.
  void Fail(std::exception_ptr error);
  void RethrowFailure();

 private:
  const int32_t* ends_;
  int32_t all_;
  std::atomic<int32_t> next_{0};
  std::atomic<int32_t> done_{0};
  std::atomic<bool> failed_{false};
  std::atomic<int> joined_{0};
  // Each thread sleeps on a condition variable of its own, and the phase's
  // last task wakes them all at once: the sleepers of one shared condition
  // variable wake one after the other, each once the one before holds the
  // mutex (so in WebAssembly, where a wake-up is slow, the last of 14 woke
  // milliseconds after the first). Waiting goes
  // through a mutex and a condition variable, not the atomic's own wait: some
  // standard libraries (mingw's) emulate that one in a way that can miss a
  // wake-up and leave the threads asleep for good.
  struct Sleeper {
    std::mutex mutex;
    std::condition_variable phase_ended;
    int asleep = 0;  // under mutex
  };
  std::vector<Sleeper> sleepers_;
  std::mutex mutex_;
  std::exception_ptr error_;  // under mutex_
};

template <class Task>
struct PhaseRun {
  PhaseRun(const int32_t* ends, int phases, int threads, const Task& run_task)
      : state(ends, phases, threads), task(&run_task) {}
  PhaseRunState state;
  const Task* task;
};

template <class Task>
void WorkOnPhases(PhaseRun<Task>& run) {
  PhaseRunState& state = run.state;
  const int place = state.Join();
  int phase = 0;
  for (int32_t i = state.Take(); i < state.all(); i = state.Take()) {
    for (; i >= state.end(phase); ++phase) state.WaitFor(state.end(phase), place);
    const int32_t phase_end = state.end(phase);
    if (!state.failed()) {
      try {
        (*run.task)(phase, phase == 0 ? i : i - state.end(phase - 1));
      } catch (...) {
        state.Fail(std::current_exception());
      }
    }
    state.CountDone(phase_end);
  }
}

// Runs phases of independent tasks on `count` threads: `ends[p]` is the
// number of tasks of phases 0 .. p together, and task(p, i) runs task i of
// phase p. A task of phase p starts only once every task of the phases
// before it has ended; within a phase each thread takes the next task not yet
// taken. A thread that has to wait first watches for the phase's end for a
// short while, then sleeps until the last task of the phase ends, and a
// thread that joins late simply finds fewer tasks left: nobody waits for a
// thread that has not joined, nor for one that is leaving after the last
// task. A task that throws stops the run: the tasks not yet begun are
// skipped, and the exception leaves here once the others have ended.
template <class Task>
void RunPhases(int count, const int32_t* ends, int phases, const Task& task) {
  auto run = std::make_shared<PhaseRun<Task>>(ends, phases, count, task);
  RunOnKeptThreads(
      count - 1, [](void* context) { WorkOnPhases(*static_cast<PhaseRun<Task>*>(context)); }, run);
  run->state.WaitFor(run->state.all(), run->state.caller_place());
  run->state.RethrowFailure();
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
