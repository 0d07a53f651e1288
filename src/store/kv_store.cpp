/*
 * Keeps JSON objects in memory under numeric ids and writes them back to files below the data
 * directory. load checks the path, reads the file once and hands out an id, which the other calls
 * look up through find. Changes to automatic-save stores mark the entry dirty and schedule one
 * delayed flush, which saves each dirty entry; other stores reach the disk only through save.
 */
#include "store/kv_store.h"

#include <chrono>
#include <utility>

#include "store/files.h"

namespace onvela {
namespace fs = std::filesystem;
using nlohmann::json;

Result<fs::path> resolve_store_path(const fs::path& data_dir, std::string_view path) {
  if (path.empty()) return Error{"store path is empty"};
  // File calls that take a C string stop at the NUL, so the name opened would differ from the one
  // checked.
  if (path.find('\0') != std::string_view::npos) return Error{"store path contains a NUL byte"};
  const fs::path rel(path);
  // The root checks matter beyond is_absolute: on Windows "C:x.json" and "\x.json" are not
  // absolute, yet joining either would discard all or part of data_dir.
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) {
    return Error{"store path must be relative to the app data directory"};
  }
  // Checked before normalising, which would fold "a/../b.json" into "b.json" and hide the dots.
  for (const fs::path& part : rel) {
    if (part == "..") return Error{"store path may not contain `..`"};
  }
  const fs::path normal = rel.lexically_normal();
  // "notes/" normalises to a path without a file name, and "./" to ".".
  if (!normal.has_filename() || normal == ".") return Error{"store path must name a file"};
  return data_dir / normal;
}

KvStore::KvStore(fs::path data_dir, Scheduler schedule)
    : data_dir_(std::move(data_dir)), schedule_(std::move(schedule)) {}

Result<json> KvStore::read_store(const fs::path& file) const {
  files::remove_stale_temps(file);
  auto text = files::read_file(file);
  if (!text) return Error{text.error()};
  if (!text.value()) return json::object();
  const std::string& body = *text.value();
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
  json data = json::parse(body, nullptr, false);
  // The parse reports bad input as a discarded value instead of throwing. Valid JSON that is not
  // an object, such as [1], is also set aside.
  if (!data.is_discarded() && data.is_object()) return data;
  // Keep what cannot be read aside so nothing is lost and later saves still work.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  auto aside = files::set_aside(file, ".corrupt-" + std::to_string(secs));
  if (!aside) return Error{aside.error()};
  return json::object();
}

Result<int64_t> KvStore::load(std::string_view path, const StoreOptions& options) {
  auto file = resolve_store_path(data_dir_, path);
  if (!file) return Error{file.error()};
  for (auto& [rid, entry] : stores_) {
    // The options of a repeated load are ignored; the first ones stay in force.
    if (entry.file == file.value()) return rid;  // one store per file, shared by every handle
  }
  auto data = read_store(file.value());
  if (!data) return Error{data.error()};
  if (options.defaults.is_object()) {
    // emplace leaves existing keys alone, so stored values win over defaults. Filling them in does
    // not mark the store dirty.
    for (const auto& [key, value] : options.defaults.items()) data.value().emplace(key, value);
  }
  const int64_t rid = next_rid_++;
  stores_.emplace(rid, Entry{file.value(), std::move(data.value()), options.auto_save, false});
  return rid;
}

Result<const KvStore::Entry*> KvStore::find(int64_t rid) const {
  const auto it = stores_.find(rid);
  if (it == stores_.end()) return Error{"store " + std::to_string(rid) + " is not open"};
  return &it->second;
}

Result<KvStore::Entry*> KvStore::find(int64_t rid) {
  // as_const selects the const overload; without it this function would call itself.
  auto entry = std::as_const(*this).find(rid);
  if (!entry) return Error{entry.error()};
  return const_cast<Entry*>(entry.value());
}

Result<std::pair<json, bool>> KvStore::get(int64_t rid, const std::string& key) const {
  auto entry = find(rid);
  if (!entry) return Error{entry.error()};
  const json& data = entry.value()->data;
  const auto value = data.find(key);
  // The flag separates a missing key from a key whose stored value is null.
  if (value == data.end()) return std::pair<json, bool>{nullptr, false};
  return std::pair<json, bool>{*value, true};
}

Status KvStore::set(int64_t rid, const std::string& key, json value) {
  auto entry = find(rid);
  if (!entry) return Error{entry.error()};
  entry.value()->data[key] = std::move(value);
  changed(*entry.value());
  return ok_status();
}

Result<bool> KvStore::remove(int64_t rid, const std::string& key) {
  auto entry = find(rid);
  if (!entry) return Error{entry.error()};
  const bool existed = entry.value()->data.erase(key) > 0;
  if (existed) changed(*entry.value());
  return existed;
}

Result<std::vector<std::string>> KvStore::keys(int64_t rid) const {
  auto entry = find(rid);
  if (!entry) return Error{entry.error()};
  std::vector<std::string> out;
  // The keys come out sorted, since nlohmann's default object is a std::map.
  for (const auto& item : entry.value()->data.items()) out.push_back(item.key());
  return out;
}

void KvStore::changed(Entry& entry) {
  if (!entry.auto_save) return;
  entry.dirty = true;
  schedule_flush();
}

Status KvStore::save(int64_t rid) {
  auto entry = find(rid);
  if (!entry) return Error{entry.error()};
  Entry& e = *entry.value();
  // Invalid UTF-8 cannot come from the page; replacing it beats refusing the whole save.
  const std::string text = e.data.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  Status written = files::write_file_atomically(e.file, text);
  if (written) e.dirty = false;
  return written;
}

void KvStore::schedule_flush() {
  if (!schedule_ || flush_pending_) return;
  // Set before the call, so a scheduler that runs the task at once does not leave the flag stuck.
  // Changes made while it is set share the one flush, timed from the first of them. The task holds
  // a bare `this`, so the KvStore must outlive it.
  flush_pending_ = true;
  schedule_(kAutoSaveDelayMs, [this] {
    flush_pending_ = false;
    flush();
  });
}

void KvStore::flush() {
  for (auto& [rid, entry] : stores_) {
    // A failed automatic save stays dirty; the next change or the exit flush tries again.
    if (entry.dirty) (void)save(rid);
  }
}

}  // namespace onvela
