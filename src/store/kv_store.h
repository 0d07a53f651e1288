#pragma once
// The key-value store facility: JSON object files in the application data directory, opened by
// the page through store.load and saved atomically. The host itself never reads their contents.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace onvela {

struct StoreOptions {
  bool auto_save = false;
  nlohmann::json defaults = nlohmann::json::object();
};

// Runs a task on the event loop after a delay; empty means automatic saves wait for flush().
using Scheduler = std::function<void(int delay_ms, std::function<void()> task)>;

// Checks a page-given store path and resolves it inside the data directory.
Result<std::filesystem::path> resolve_store_path(const std::filesystem::path& data_dir,
                                                 std::string_view path);

class KvStore {
 public:
  static constexpr int kAutoSaveDelayMs = 100;

  explicit KvStore(std::filesystem::path data_dir, Scheduler schedule = {});
  KvStore(const KvStore&) = delete;
  KvStore& operator=(const KvStore&) = delete;

  // Opens (or re-uses) the store at `path`; a missing file is an empty store.
  Result<int64_t> load(std::string_view path, const StoreOptions& options);
  // The value and whether the key exists.
  Result<std::pair<nlohmann::json, bool>> get(int64_t rid, const std::string& key) const;
  Status set(int64_t rid, const std::string& key, nlohmann::json value);
  // Whether the key existed.
  Result<bool> remove(int64_t rid, const std::string& key);
  Result<std::vector<std::string>> keys(int64_t rid) const;
  Status save(int64_t rid);
  // Saves every automatic-save store with changes not yet on disk.
  void flush();

  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  struct Entry {
    std::filesystem::path file;
    nlohmann::json data;
    bool auto_save = false;
    bool dirty = false;
  };

  Result<Entry*> find(int64_t rid);
  Result<const Entry*> find(int64_t rid) const;
  void changed(Entry& entry);
  Result<nlohmann::json> read_store(const std::filesystem::path& file) const;
  void schedule_flush();

  std::filesystem::path data_dir_;
  Scheduler schedule_;
  std::map<int64_t, Entry> stores_;
  int64_t next_rid_ = 1;
  bool flush_pending_ = false;
};

}  // namespace onvela
