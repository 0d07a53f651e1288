/*
 * Runs one task to its end on a pthread with a kConfigThreadStack stack, blocking the caller
 * meanwhile.
 */
#include <pthread.h>

#include "app/config.h"

namespace onvela {
namespace {

void* run_task(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

Status run_on_config_thread(const std::function<void()>& task) {
  const Error failed{"unable to create thread with 8MiB stack"};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return failed;
  pthread_t thread;
  const bool started =
      pthread_attr_setstacksize(&attr, kConfigThreadStack) == 0 &&
      pthread_create(&thread, &attr, run_task, const_cast<std::function<void()>*>(&task)) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return failed;
  // The join must precede the return: the new thread uses the caller's `task` through a pointer,
  // not a copy.
  pthread_join(thread, nullptr);
  return ok_status();
}

}  // namespace onvela
