#include "platform/phase_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orvan {
namespace {

// One call of RunOnKeptThreads, held by the caller and by the helpers given
// it, so that a helper that is slow to come or to leave does not hold the
// caller back.
struct SharedWork {
  void (*work)(void*);
  std::shared_ptr<void> context;
  std::atomic<bool> closed{false};  // its caller has returned
};

// A kept thread and what it is given. Each helper sleeps on a condition
// variable of its own, woken by the caller that gives it work: the sleepers
// of one shared condition variable wake one after the other (see
// PhaseRunState), these all at once. Waiting goes through the mutex and
// condition variable, not the atomics' own wait (see PhaseRunState).
struct Helper {
  std::mutex mutex;
  std::condition_variable given;
  std::shared_ptr<SharedWork> work;  // the work it runs or is about to run
  std::shared_ptr<SharedWork> next;  // given while it leaves a closed work
  bool sleeping = false;
  // Until when it watches for a call that was said to come, instead of
  // sleeping (ExpectKeptThreadsCall); over once a call has come.
  std::chrono::steady_clock::time_point watch_until;
  // Whether `work` is set, for the watch, which does not take the mutex.
  std::atomic<bool> offered{false};
};

// The kept helpers. Only callers take mutex_: a helper touches nothing but
// its own Helper, so that helpers coming and leaving all at once never queue
// for one lock.
class KeptThreads {
 public:
  static KeptThreads& Pool() {
    // Never destroyed: the helpers sleep in it until the process ends, and
    // nothing waits for them then.
    static KeptThreads* const pool = new KeptThreads;
    return *pool;
  }

  void Run(int helpers, void (*work)(void*), std::shared_ptr<void> context) {
    void* const own = context.get();
    auto shared = std::make_shared<SharedWork>();
    shared->work = work;
    shared->context = std::move(context);
    std::vector<Helper*> woken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      int given = 0;
      for (const std::unique_ptr<Helper>& helper : helpers_) {
        if (given >= helpers) break;
        if (Give(*helper, shared, woken)) ++given;
      }
      // New threads only for the places no kept helper could take. One
      // thread starts them: starts from several threads at once contend in
      // the kernel and measured slower.
      while (given < helpers && Start(shared)) ++given;
    }
    Wake(woken);
    // Closed on every way out, also when the work throws.
    struct Close {
      SharedWork& shared;
      ~Close() { shared.closed.store(true, std::memory_order_release); }
    } close{*shared};
    work(own);
  }

  void Expect(int helpers, std::chrono::steady_clock::time_point until) {
    std::vector<Helper*> woken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const size_t count = std::min(helpers_.size(), static_cast<size_t>(std::max(helpers, 0)));
      for (size_t i = 0; i < count; ++i) {
        Helper& helper = *helpers_[i];
        std::lock_guard<std::mutex> helper_lock(helper.mutex);
        helper.watch_until = std::max(helper.watch_until, until);
        if (helper.sleeping) woken.push_back(&helper);
      }
    }
    Wake(woken);
  }

 private:
  static void Wake(const std::vector<Helper*>& woken) {
    for (Helper* helper : woken) helper->given.notify_one();
  }

  // Gives `shared` to a helper that has no work, or that is leaving a closed
  // one and is free in a moment (a work it was given next and whose caller
  // has returned meanwhile it no longer needs); false when it is busy. A
  // sleeping helper goes to `woken`, for a wake-up once the caller's lock is
  // released.
  static bool Give(Helper& helper, const std::shared_ptr<SharedWork>& shared,
                   std::vector<Helper*>& woken) {
    std::lock_guard<std::mutex> lock(helper.mutex);
    if (!helper.work) {
      helper.work = shared;
      helper.offered.store(true, std::memory_order_release);
      if (helper.sleeping) woken.push_back(&helper);
      return true;
    }
    const auto closed = [](const std::shared_ptr<SharedWork>& work) {
      return work->closed.load(std::memory_order_acquire);
    };
    if (closed(helper.work) && (!helper.next || closed(helper.next))) {
      helper.next = shared;
      return true;
    }
    return false;
  }

  // A thread that cannot start (no memory for its stack, a process limit)
  // leaves its share to those that did.
  bool Start(const std::shared_ptr<SharedWork>& shared) {
    try {
      helpers_.push_back(std::make_unique<Helper>());
    } catch (const std::bad_alloc&) {
      return false;
    }
    Helper& helper = *helpers_.back();
    helper.work = shared;
    try {
      std::thread([&helper]() { Serve(helper); }).detach();
      return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    helpers_.pop_back();
    return false;
  }

  [[noreturn]] static void Serve(Helper& helper) {
    for (;;) {
      std::shared_ptr<SharedWork> shared;
      {
        std::unique_lock<std::mutex> lock(helper.mutex);
        while (!helper.work) {
          const auto until = helper.watch_until;
          if (std::chrono::steady_clock::now() < until) {
            lock.unlock();
            WatchUntil(until, [&]() { return helper.offered.load(std::memory_order_acquire); });
            lock.lock();
            continue;
          }
          // Woken for work, for a watch, or for nothing: the loop looks again.
          helper.sleeping = true;
          helper.given.wait(lock);
          helper.sleeping = false;
        }
        // The call that was said to come has come: after it, the helper
        // sleeps again.
        helper.watch_until = {};
        shared = helper.work;
      }
      shared->work(shared->context.get());
      shared.reset();
      std::lock_guard<std::mutex> lock(helper.mutex);
      helper.work = std::move(helper.next);
      helper.offered.store(helper.work != nullptr, std::memory_order_release);
    }
  }

  std::mutex mutex_;
  // Never shrinks: each helper lives as long as the process.
  std::vector<std::unique_ptr<Helper>> helpers_;
};

}  // namespace

void PhaseRunState::WaitFor(int32_t count, int place) {
  const auto ended = [&]() { return done_.load(std::memory_order_acquire) >= count; };
  if (WatchBriefly(ended)) return;
  // More threads than were counted would only share a place, which is slower
  // to wake but still right.
  Sleeper& sleeper = sleepers_[static_cast<size_t>(place) % sleepers_.size()];
  std::unique_lock<std::mutex> lock(sleeper.mutex);
  ++sleeper.asleep;
  sleeper.phase_ended.wait(lock, ended);
  --sleeper.asleep;
}

void PhaseRunState::CountDone(int32_t phase_end) {
  if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 != phase_end) return;
  // Each sleeper's mutex is taken before its wake-up, so that a thread that
  // has just seen the phase unfinished is already waiting by then; it is
  // woken once that mutex is free again, so that it need not queue for it.
  for (Sleeper& sleeper : sleepers_) {
    std::unique_lock<std::mutex> lock(sleeper.mutex);
    const bool asleep = sleeper.asleep > 0;
    lock.unlock();
    if (asleep) sleeper.phase_ended.notify_all();
  }
}

void PhaseRunState::Fail(std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_) error_ = std::move(error);
  failed_.store(true, std::memory_order_relaxed);
}

void PhaseRunState::RethrowFailure() {
  // Every task has ended, so nothing writes error_ any more.
  if (error_) std::rethrow_exception(error_);
}

void RunOnKeptThreads(int helpers, void (*work)(void*), std::shared_ptr<void> context) {
  KeptThreads::Pool().Run(helpers, work, std::move(context));
}

void ExpectKeptThreadsCall(int helpers, std::chrono::microseconds watch) {
  KeptThreads::Pool().Expect(helpers, std::chrono::steady_clock::now() + watch);
}

void RunSchedule(int threads, std::span<const Phase> schedule) {
  // The lines in one array of task numbers: line n owns first[n] ..
  // first[n + 1] - 1, and each phase ends where a line that waits begins.
  std::vector<int32_t> first(schedule.size() + 1, 0);
  std::vector<int32_t> ends;
  for (size_t n = 0; n < schedule.size(); ++n) {
    if (n > 0 && schedule[n].start == Phase::Start::kAfterPrevious) ends.push_back(first[n]);
    first[n + 1] = first[n] + schedule[n].tasks;
  }
  ends.push_back(first.back());
  if (ends.back() == 0) return;
  std::vector<int32_t> phase_begin(ends.size(), 0);
  for (size_t p = 1; p < ends.size(); ++p) phase_begin[p] = ends[p - 1];
  RunPhases(threads, ends.data(), static_cast<int>(ends.size()), [&](int phase, int32_t i) {
    const int32_t task = phase_begin[static_cast<size_t>(phase)] + i;
    size_t n = 0;
    while (task >= first[n + 1]) ++n;
    schedule[n].body(task - first[n]);
  });
}

}  // namespace orvan
