// A thread that is joined when it goes out of scope. std::jthread would do,
// but not every standard library has it yet (the WebAssembly one lacks it),
// and nothing here asks a thread to stop.
#pragma once

#include <thread>
#include <utility>

namespace orvan {

class JoiningThread {
 public:
  template <class Function>
  explicit JoiningThread(Function&& function) : thread_(std::forward<Function>(function)) {}
  JoiningThread(JoiningThread&&) noexcept = default;
  JoiningThread& operator=(JoiningThread&&) = delete;
  JoiningThread(const JoiningThread&) = delete;
  JoiningThread& operator=(const JoiningThread&) = delete;
  ~JoiningThread() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace orvan
