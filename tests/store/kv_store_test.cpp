/*
 * Tests the resolving of store paths and the key-value store against real files in temporary
 * directories. A typical test writes a file, loads it through the store to get an id, reads or
 * changes values through that id, saves, and then reads the file back without the store. Load has
 * to come first, because get, set and save take the id it returns. Failure cases are set up for
 * real, with damaged text, a directory where the file should be and a file size limit.
 */
#include "store/kv_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <vector>

#include "test_support.h"

namespace onvela {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Yields an empty string when the file cannot be opened, so a missing file fails later, in the
// comparison or the JSON parse of the caller.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the text has been flushed
// before a store loads the file.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Directory iteration has no defined order; sorting lets tests compare whole lists and pick
// entries by index.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

const StoreOptions kAutoSave{true, json::object()};

TEST(StorePath, RefusesEverythingOutsideTheDataDirectory) {
  const fs::path base = "/data/app.onvela.app";
  EXPECT_EQ(resolve_store_path(base, "settings.json").value(), base / "settings.json");
  // Path comparison goes element by element, so this holds only if the `.` has really been removed
  // from the result.
  EXPECT_EQ(resolve_store_path(base, "sub/./s.json").value(), base / "sub/s.json");
  // The explicit length keeps the NUL and the b; without it the string would end at the NUL and
  // become the valid path "a".
  const std::string nul("a\0b", 3);
  const std::pair<std::string, std::string> refused[] = {
      {"", "store path is empty"},
      {"../x", "store path may not contain `..`"},
      {"a/../../x", "store path may not contain `..`"},
      {"/etc/passwd", "store path must be relative to the app data directory"},
      {nul, "store path contains a NUL byte"},
      {"sub/", "store path must name a file"},
      {".", "store path must name a file"},
  };
  for (const auto& [path, error] : refused) {
    const auto r = resolve_store_path(base, path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), error) << path;
  }
}

TEST(KvStore, RoundTripKeepsUnknownKeysAndNestedValues) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "app.onvela.app" / "settings.json";
  write_text(file, R"({"settings":{"theme":"dark","futureKey":{"a":[1,2]}},"other":1})");
  {
    KvStore store(file.parent_path());
    const int64_t rid = store.load("settings.json", kAutoSave).value();
    auto [value, exists] = store.get(rid, "settings").value();
    ASSERT_TRUE(exists);
    // This changes a local copy; the store sees it only through set, which replaces the whole
    // value. futureKey survives because it was read with the rest and is written back.
    value["theme"] = "light";
    ASSERT_TRUE(store.set(rid, "settings", value).ok());
    ASSERT_TRUE(store.save(rid).ok());
    EXPECT_EQ(store.load("settings.json", kAutoSave).value(), rid);  // same file, same store
  }
  // A second store has only the file to go by, so these checks prove what reached the disk.
  KvStore again(file.parent_path());
  const int64_t rid = again.load("settings.json", kAutoSave).value();
  EXPECT_EQ(again.get(rid, "settings").value().first,
            json::parse(R"({"theme":"light","futureKey":{"a":[1,2]}})"));
  EXPECT_EQ(again.get(rid, "other").value().first, 1);
  EXPECT_FALSE(again.get(rid, "missing").value().second);
}

TEST(KvStore, MissingFileIsEmptyAndNothingIsWrittenUntilSaved) {
  testing::TempDir dir;
  const fs::path data = dir.path() / "not-yet" / "app.onvela.app";
  KvStore store(data);
  const int64_t rid = store.load("settings.json", kAutoSave).value();
  EXPECT_EQ(store.get(rid, "settings").value(), (std::pair<json, bool>{nullptr, false}));
  EXPECT_FALSE(fs::exists(data));  // the directory is created on the first save
  // Saving works with no value set: it creates the missing directories and writes an empty object.
  ASSERT_TRUE(store.save(rid).ok());
  EXPECT_EQ(json::parse(read_text(data / "settings.json")), json::object());
}

TEST(KvStore, CorruptFileIsSetAsideAndLaterSavesWork) {
  // The first text is cut off in the middle of a string; the other two are valid JSON whose root
  // is not an object.
  for (const std::string bad : {"{\"settings\": {\"theme\": \"da", "[1,2,3]", "\"text\""}) {
    testing::TempDir dir;
    write_text(dir.path() / "settings.json", bad);
    KvStore store(dir.path());
    const auto rid = store.load("settings.json", kAutoSave);
    ASSERT_TRUE(rid.ok()) << rid.error();
    EXPECT_FALSE(store.get(rid.value(), "settings").value().second);
    ASSERT_TRUE(store.set(rid.value(), "settings", {{"theme", "dark"}}).ok());
    ASSERT_TRUE(store.save(rid.value()).ok());
    // The sorted list puts settings.json before the longer name that starts with it, so index 1 is
    // the file set aside.
    const auto names = names_in(dir.path());
    ASSERT_EQ(names.size(), 2u) << bad;
    EXPECT_TRUE(names[1].starts_with("settings.json.corrupt-")) << names[1];
    EXPECT_EQ(read_text(dir.path() / names[1]), bad);  // the unreadable text is kept as it was
    EXPECT_EQ(json::parse(read_text(dir.path() / "settings.json"))["settings"]["theme"], "dark");
  }
}

TEST(KvStore, UnreadableFileIsALoadError) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "settings.json");  // reading a directory fails even as root
  KvStore store(dir.path());
  const auto rid = store.load("settings.json", kAutoSave);
  // Bad content still gives a usable empty store, but a failed read is returned to the caller as
  // an error.
  ASSERT_FALSE(rid.ok());
  EXPECT_EQ(rid.error(), "cannot read settings.json: Is a directory");
}

// A save that fails half-way (here: the file size limit hits mid-write) leaves the old file whole.
TEST(KvStore, InterruptedSaveNeverLeavesATornFile) {
  testing::TempDir dir;
  const std::string old_text = R"({"settings":{"theme":"dark"}})";
  write_text(dir.path() / "settings.json", old_text);
  KvStore store(dir.path());
  const int64_t rid = store.load("settings.json", kAutoSave).value();
  // The 65536-byte value is far above the 4096-byte limit set below, so the write cannot complete.
  ASSERT_TRUE(store.set(rid, "settings", {{"blob", std::string(64 * 1024, 'x')}}).ok());

  // By default this signal ends the process; ignored, the oversized write returns an error that
  // save can report.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without privileges.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  const Status failed = store.save(rid);
  // The limit holds for the whole process and a failed ASSERT leaves the test at once, so it is
  // restored before any check.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, SIG_DFL);

  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("cannot save settings.json: ")) << failed.error();
  EXPECT_EQ(read_text(dir.path() / "settings.json"), old_text);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});  // no temp left
  // No new set is needed: the failed save kept the changed value in memory.
  ASSERT_TRUE(store.save(rid).ok());  // and the next save goes through
  EXPECT_EQ(json::parse(read_text(dir.path() / "settings.json"))["settings"]["blob"]
                .get<std::string>()
                .size(),
            65536u);
}

TEST(KvStore, TempFilesOfACrashedSaveAreCleanedUpOnLoad) {
  testing::TempDir dir;
  write_text(dir.path() / "settings.json", R"({"settings":{"theme":"light"}})");
  // A half-written temp file beside a whole one: load must take its values from settings.json and
  // delete the leftover.
  write_text(dir.path() / "settings.json.tmp-a1B2c3", R"({"settings":{"th)");
  KvStore store(dir.path());
  const int64_t rid = store.load("settings.json", kAutoSave).value();
  EXPECT_EQ(store.get(rid, "settings").value().first["theme"], "light");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(KvStore, AutoSaveWritesOnceAfterABurstOfChanges) {
  testing::TempDir dir;
  std::vector<std::function<void()>> pending;
  int delay = 0;
  // Takes the place of a timer: the task is kept and run by hand below, so the test never waits.
  // The captured variables are declared before the store and so outlive it.
  KvStore store(dir.path(), [&](int ms, std::function<void()> task) {
    delay = ms;
    pending.push_back(std::move(task));
  });
  const int64_t rid = store.load("settings.json", kAutoSave).value();
  ASSERT_TRUE(store.set(rid, "a", 1).ok());
  ASSERT_TRUE(store.set(rid, "b", 2).ok());
  ASSERT_EQ(pending.size(), 1u);  // one debounced save for the burst
  EXPECT_EQ(delay, KvStore::kAutoSaveDelayMs);
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json"));
  pending.front()();
  EXPECT_EQ(json::parse(read_text(dir.path() / "settings.json")), json::parse(R"({"a":1,"b":2})"));

  const int64_t manual = store.load("manual.json", StoreOptions{}).value();
  ASSERT_TRUE(store.set(manual, "k", true).ok());
  // The task that already ran is still in the list, so a size of 1 means this change scheduled
  // nothing.
  EXPECT_EQ(pending.size(), 1u);  // stores without autoSave wait for an explicit save
}

}  // namespace
}  // namespace onvela
