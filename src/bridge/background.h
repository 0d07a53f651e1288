#pragma once
// Command work that may block for a while (a sound server slow to answer) runs on a thread of its
// own, so the window stays responsive; its reply goes back to the UI thread through the schedule.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bridge/args.h"

namespace onvela {

class Background {
 public:
  // `schedule` runs a task on the UI thread and may be called from any thread. Without one (tests,
  // tools) the work runs at once on the calling thread.
  explicit Background(std::function<void(int delay_ms, std::function<void()> task)> schedule);
  // Waits for the work still running: no thread outlives its owner, and none calls a schedule whose
  // loop is gone.
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // From the UI thread. `done` gets the work's reply (or its exception's text) on the UI thread.
  void run(std::function<Reply()> work, std::function<void(Reply)> done);

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void join_finished();

  std::function<void(int, std::function<void()>)> schedule_;
  std::vector<Worker> workers_;
};

}  // namespace onvela
