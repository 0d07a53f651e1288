#include "shell/gtk/device_salt_gtk.h"

#include <glib.h>
#include <sys/random.h>

#include <algorithm>
#include <vector>

#include "store/files.h"

namespace onvela::gtk {
namespace fs = std::filesystem;
namespace {

constexpr size_t kSaltLength = 48;  // the only length the engine's loader accepts

bool is_salt_name(std::string_view name) {
  return name.size() == kSaltLength && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

// Salt file names in `dir`, sorted so that the choice among several is the same at every start.
std::vector<std::string> salt_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (is_salt_name(name) && entry.is_regular_file(ec)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> contents_of(const fs::path& file) {
  Result<std::optional<std::string>> read = files::read_file(file);
  return read ? read.value() : std::nullopt;
}

// A salt in `dir` whose file the engine would load for `origin`.
std::optional<std::string> loadable_salt(const fs::path& dir, std::string_view origin) {
  for (const std::string& name : salt_names(dir)) {
    const std::optional<std::string> contents = contents_of(dir / name);
    if (contents && salt_record_origin(*contents) == origin) return name;
  }
  return std::nullopt;
}

// A salt whose file is empty: the engine truncates the file before each rewrite, so a process
// ended in between leaves the salt's name with nothing in it. This folder is the page's own.
std::optional<std::string> emptied_salt(const fs::path& dir) {
  for (const std::string& name : salt_names(dir)) {
    const std::optional<std::string> contents = contents_of(dir / name);
    if (contents && contents->empty()) return name;
  }
  return std::nullopt;
}

Result<std::string> new_salt() {
  unsigned char random[kSaltLength / 2];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return Error{"no random bytes for a device id salt"};
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string salt;
  for (unsigned char byte : random) {
    salt += kHex[byte >> 4];
    salt += kHex[byte & 0xF];
  }
  return salt;
}

double now_seconds() { return static_cast<double>(g_get_real_time()) / G_USEC_PER_SEC; }

Result<std::string> write_salt(const fs::path& dir, std::string salt, std::string_view contents) {
  const Status written = files::write_file_atomically(dir / salt, contents);
  if (!written) return Error{written.error()};
  return salt;
}

}  // namespace

fs::path device_salt_dir(const fs::path& base_data_dir) {
  return base_data_dir / "deviceidhashsalts" / "1";
}

std::string encode_salt_record(std::string_view origin, double last_used) {
  const std::string id(origin);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "origin", g_variant_new_string(id.c_str()));
  g_variant_builder_add(&builder, "{sv}", "parentOrigin", g_variant_new_string(id.c_str()));
  g_variant_builder_add(&builder, "{sv}", "lastTimeUsed", g_variant_new_double(last_used));
  GVariant* record = g_variant_ref_sink(g_variant_builder_end(&builder));
  std::string bytes(static_cast<const char*>(g_variant_get_data(record)),
                    g_variant_get_size(record));
  g_variant_unref(record);
  return bytes;
}

std::optional<std::string> salt_record_origin(std::string_view contents) {
  if (contents.empty()) return std::nullopt;
  GBytes* bytes = g_bytes_new(contents.data(), contents.size());
  // Serialised data of any shape reads safely: what does not fit the type reads as absent.
  GVariant* record =
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("a{sv}"), bytes, FALSE));
  g_bytes_unref(bytes);
  const char* origin = nullptr;
  const char* parent = nullptr;
  double last_used = 0;
  std::optional<std::string> answer;
  if (g_variant_lookup(record, "origin", "&s", &origin) &&
      g_variant_lookup(record, "parentOrigin", "&s", &parent) &&
      g_variant_lookup(record, "lastTimeUsed", "d", &last_used) &&
      std::string_view(origin) == parent) {
    answer = origin;
  }
  g_variant_unref(record);
  return answer;
}

Result<std::string> keep_device_salt(const fs::path& dir, std::string_view origin,
                                     std::span<const fs::path> former) {
  if (std::optional<std::string> salt = loadable_salt(dir, origin)) return *salt;
  const std::string record = encode_salt_record(origin, now_seconds());
  if (std::optional<std::string> salt = emptied_salt(dir)) return write_salt(dir, *salt, record);
  for (const fs::path& from : former) {
    const std::optional<std::string> salt = loadable_salt(from, origin);
    if (!salt) continue;
    // Taken over whole: the salt is what the page's stored deviceIds were hashed with.
    const std::optional<std::string> contents = contents_of(from / *salt);
    if (contents) return write_salt(dir, *salt, *contents);
  }
  Result<std::string> salt = new_salt();
  if (!salt) return salt;
  return write_salt(dir, salt.value(), record);
}

}  // namespace onvela::gtk
