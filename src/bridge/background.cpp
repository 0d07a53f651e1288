/*
 * Runs each piece of work on its own thread and hands the reply to the schedule function, which is
 * given the call to done. Finished threads are joined at the next run, the rest in the destructor.
 */
#include "bridge/background.h"

#include <exception>

namespace onvela {
namespace {

// An exception leaving a thread's function would terminate the process, so it becomes an error
// reply here.
Reply run_caught(const std::function<Reply()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return Error{e.what()};
  } catch (...) {
    return Error{"the work failed"};
  }
}

}  // namespace

Background::Background(std::function<void(int, std::function<void()>)> schedule)
    : schedule_(std::move(schedule)) {}

// Blocks until all running work has ended.
Background::~Background() {
  for (Worker& w : workers_) w.thread.join();
}

void Background::run(std::function<Reply()> work, std::function<void(Reply)> done) {
  // With no scheduler, work and done both run on the calling thread before run returns.
  if (!schedule_) return done(run_caught(work));
  join_finished();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread thread(
      [work = std::move(work), done = std::move(done), schedule = schedule_, finished]() mutable {
        // Shared, because std::function needs a copyable callable and copies must not duplicate
        // the reply.
        auto reply = std::make_shared<Reply>(run_caught(work));
        schedule(0, [done = std::move(done), reply] { done(std::move(*reply)); });
        finished->store(true);
      });
  workers_.push_back({std::move(thread), std::move(finished)});
}

// Threads whose work is over are only waiting to be joined, which is then instant.
void Background::join_finished() {
  std::erase_if(workers_, [](Worker& w) {
    if (!w.finished->load()) return false;
    // Joined before removal, since destroying a joinable std::thread terminates the process.
    w.thread.join();
    return true;
  });
}

}  // namespace onvela
