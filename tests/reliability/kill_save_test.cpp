// Crash safety of the settings file at the store level: a child process saves two objects in turn
// as fast as it can and is killed with SIGKILL at a random moment; the file must then load as the
// seed or one of the two objects, whole, and nothing may be set aside as corrupt.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "store/kv_store.h"
#include "test_support.h"

namespace onvela {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const StoreOptions kAutoSave{true, json::object()};

// Big enough that a save spends real time writing and syncing, so kills land inside saves.
json settings_object(const std::string& tag) {
  return {{"tag", tag},
          {"onboarded", true},
          {"theme", "dark"},
          {"blob", std::string(96 * 1024, tag[0])}};
}

// Tells the parent through `ready` once the store is open, then saves until killed.
[[noreturn]] void save_forever(const fs::path& dir, int ready) {
  alarm(20);  // never outlive a parent that died before killing us
  KvStore store(dir);
  const auto rid = store.load("settings.json", kAutoSave);
  if (!rid) _exit(3);
  const json objects[2] = {settings_object("a"), settings_object("b")};
  if (write(ready, "r", 1) != 1) _exit(5);
  for (int i = 0;; ++i) {
    if (!store.set(rid.value(), "settings", objects[i % 2]) || !store.save(rid.value())) _exit(4);
  }
}

bool has_temp_file(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with("settings.json.tmp-")) return true;
  }
  return false;
}

TEST(SettingsCrashSafety, KillingASaverAtRandomMomentsLeavesTheOldOrTheNewObject) {
  constexpr int kTrials = 300;
  testing::TempDir dir;
  {
    KvStore seed(dir.path());
    const int64_t rid = seed.load("settings.json", kAutoSave).value();
    ASSERT_TRUE(seed.set(rid, "settings", settings_object("seed")).ok());
    ASSERT_TRUE(seed.save(rid).ok());
  }
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 50000);
  std::map<std::string, int> outcomes;
  int mid_write = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_forever(dir.path(), ready[1]);
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the saver did not start";  // slow under sanitizers
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself, status " << status;
    if (has_temp_file(dir.path())) ++mid_write;

    KvStore after(dir.path());
    const auto rid = after.load("settings.json", kAutoSave);
    ASSERT_TRUE(rid.ok()) << "trial " << trial << ": " << rid.error();
    const auto [value, exists] = after.get(rid.value(), "settings").value();
    ASSERT_TRUE(exists) << "trial " << trial << ": the settings are gone";
    const std::string tag = value.value("tag", "");
    ASSERT_TRUE(tag == "seed" || tag == "a" || tag == "b") << "trial " << trial << ": " << tag;
    ASSERT_EQ(value, settings_object(tag)) << "trial " << trial << ": a mixed object";
    for (const auto& e : fs::directory_iterator(dir.path())) {
      ASSERT_EQ(e.path().filename(), "settings.json") << "trial " << trial << " left " << e.path();
    }
    ++outcomes[tag];
  }
  std::printf(
      "%d kills: %d during a save's write (temp file left), file held seed %d, a %d, b %d\n",
      kTrials, mid_write, outcomes["seed"], outcomes["a"], outcomes["b"]);
  EXPECT_GT(mid_write, 0) << "no kill landed inside a save; the test proves nothing";
  EXPECT_GT(outcomes["a"] + outcomes["b"], 0) << "no save ever completed";
}

}  // namespace
}  // namespace onvela
