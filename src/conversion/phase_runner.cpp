#include "conversion/phase_runner.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <system_error>
#include <thread>
#include <vector>

namespace orvan {
namespace {

// One call of RunOnKeptThreads, open to helpers while `slots` is above 0.
// Held by the caller and by the helpers that joined it, so that a helper
// that is slow to leave does not hold the caller back.
struct SharedWork {
  void (*work)(void*);
  std::shared_ptr<void> context;
  int slots;            // helpers that may still join
  int inside = 0;       // helpers in it now
  bool closed = false;  // its caller has returned
};

// The kept helpers. Waiting goes through the mutex and condition variables
// (see PhaseRunState for why not the atomics' own wait).
class KeptThreads {
 public:
  void Run(int helpers, void (*work)(void*), std::shared_ptr<void> context) {
    void* const own = context.get();
    auto shared = std::make_shared<SharedWork>(SharedWork{work, std::move(context), std::max(helpers, 0)});
    int missing = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_.push_back(shared);
      // Helpers still leaving a closed work are free in a moment: they take
      // this one's places when they are, rather than new threads.
      missing = shared->slots - free_ - leaving_;
      free_ = std::max(free_ - shared->slots, 0);
    }
    work_posted_.notify_all();
    // One thread starts the others: starts from several threads at once
    // contend in the kernel and measured slower.
    int started = 0;
    while (started < missing && Start()) ++started;
    // Closed on every way out, also when the work throws.
    struct Close {
      KeptThreads& pool;
      SharedWork& shared;
      int unstarted;
      ~Close() { pool.Close(shared, unstarted); }
    } close{*this, *shared, std::max(missing - started, 0)};
    work(own);
  }

 private:
  // The places that no helper took are free again, but for those of
  // threads that never started.
  void Close(SharedWork& shared, int unstarted) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(std::find_if(open_.begin(), open_.end(),
                             [&](const std::shared_ptr<SharedWork>& open) { return open.get() == &shared; }));
    free_ += shared.slots - unstarted;
    shared.closed = true;
    leaving_ += shared.inside;
  }

  std::shared_ptr<SharedWork> FirstOpen() const {
    for (const std::shared_ptr<SharedWork>& shared : open_) {
      if (shared->slots > 0) return shared;
    }
    return nullptr;
  }

  // A thread that cannot start (no memory for its stack, a process limit)
  // leaves its share to those that did.
  bool Start() {
    try {
      std::thread([this]() { Serve(); }).detach();
      return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_posted_.wait(lock, [&]() { return HasOpen(); });
      const std::shared_ptr<SharedWork> shared = FirstOpen();
      --shared->slots;
      ++shared->inside;
      lock.unlock();
      shared->work(shared->context.get());
      lock.lock();
      ++free_;
      --shared->inside;
      if (shared->closed) --leaving_;
    }
  }

  bool HasOpen() const {
    return std::any_of(open_.begin(), open_.end(),
                       [](const std::shared_ptr<SharedWork>& shared) { return shared->slots > 0; });
  }

  std::mutex mutex_;
  std::condition_variable work_posted_;
  std::vector<std::shared_ptr<SharedWork>> open_;
  // Helpers started and in no work, counted before they are asleep: a call
  // starts only the ones beyond these and those still leaving a closed work.
  int free_ = 0;
  int leaving_ = 0;
};

}  // namespace

void PhaseRunState::WaitFor(int32_t count) {
  const auto ended = [&]() { return done_.load(std::memory_order_acquire) >= count; };
  if (WatchBriefly(ended)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  phase_ended_.wait(lock, ended);
}

void PhaseRunState::CountDone(int32_t phase_end) {
  if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 != phase_end) return;
  // Taken before the wake-up, so that a thread that has just seen the phase
  // unfinished is already waiting by then.
  mutex_.lock();
  mutex_.unlock();
  phase_ended_.notify_all();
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
  // Never destroyed: the helpers sleep in it until the process ends, and
  // nothing waits for them then.
  static KeptThreads* const pool = new KeptThreads;
  pool->Run(helpers, work, std::move(context));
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
