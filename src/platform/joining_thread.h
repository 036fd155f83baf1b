// A thread that is joined when it goes out of scope. std::jthread would do,
// but not every standard library has it yet (the WebAssembly one lacks it),
// and nothing here asks a thread to stop.
#pragma once

#include <thread>
#include <type_traits>
#include <utility>

namespace orvan {

class JoiningThread {
 public:
  // Any callable but a JoiningThread, which the move constructor takes.
  template <class Function,
            class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<Function>, JoiningThread>>>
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
