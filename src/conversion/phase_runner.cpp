#include "conversion/phase_runner.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace orvan {
namespace {

// One call of RunOnKeptThreads, open to helpers while `slots` is above 0.
struct SharedWork {
  void (*work)(void*);
  void* context;
  int slots;       // helpers that may still join
  int inside = 0;  // helpers in it now
};

// The kept helpers. Waiting goes through the mutex and condition variables
// (see RunPhases for why not the atomics' own wait).
class KeptThreads {
 public:
  void Run(int helpers, void (*work)(void*), void* context) {
    SharedWork shared{work, context, std::max(helpers, 0)};
    int missing = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_.push_back(&shared);
      missing = shared.slots - free_;
      free_ = std::max(free_ - shared.slots, 0);
    }
    work_posted_.notify_all();
    // One thread starts the others: starts from several threads at once
    // contend in the kernel and measured slower.
    int started = 0;
    while (started < missing && Start()) ++started;
    // Closed on every way out, also when the work throws: the helpers inside
    // read this frame.
    struct Close {
      KeptThreads& pool;
      SharedWork& shared;
      int unstarted;
      ~Close() { pool.CloseAndWait(shared, unstarted); }
    } close{*this, shared, std::max(missing - started, 0)};
    work(context);
  }

 private:
  // The places that no helper took are free again, but for those of
  // threads that never started.
  void CloseAndWait(SharedWork& shared, int unstarted) {
    std::unique_lock<std::mutex> lock(mutex_);
    open_.erase(std::find(open_.begin(), open_.end(), &shared));
    free_ += shared.slots - unstarted;
    helper_left_.wait(lock, [&]() { return shared.inside == 0; });
  }

  SharedWork* FirstOpen() const {
    for (SharedWork* shared : open_) {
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
      work_posted_.wait(lock, [&]() { return FirstOpen() != nullptr; });
      SharedWork& shared = *FirstOpen();
      --shared.slots;
      ++shared.inside;
      lock.unlock();
      shared.work(shared.context);
      lock.lock();
      ++free_;
      if (--shared.inside == 0) helper_left_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_posted_;
  std::condition_variable helper_left_;
  std::vector<SharedWork*> open_;
  // Helpers started and in no work, counted before they are asleep: a call
  // starts only the ones beyond these.
  int free_ = 0;
};

}  // namespace

void RunOnKeptThreads(int helpers, void (*work)(void*), void* context) {
  // Never destroyed: the helpers sleep in it until the process ends, and
  // nothing waits for them then.
  static KeptThreads* const pool = new KeptThreads;
  pool->Run(helpers, work, context);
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
