// The store's Windows files under Wine, in a folder whose name is outside every ANSI code page:
// atomic saves, reads, setting aside, stale temp removal, and the per-user folders.
#include <filesystem>
#include <fstream>
#include <string>

#include "check_win.h"
#include "store/files.h"

using namespace onvela;
namespace fs = std::filesystem;

namespace {

std::string show(const Result<std::optional<std::string>>& r) {
  if (!r.ok()) return "error: " + r.error();
  return r.value() ? "\"" + *r.value() + "\"" : "missing";
}

void touch(const fs::path& p, const char* text) { std::ofstream(p, std::ios::binary) << text; }

}  // namespace

int wmain() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // Latin, Greek, CJK and an emoji: no single code page holds them all.
  const fs::path root = fs::path(temp) / fs::u8path(u8"onvela-störe-Ω-日本-\U0001F600");
  std::error_code ec;
  fs::remove_all(root, ec);
  const fs::path file = root / fs::u8path(u8"dätä") / "settings.json";

  // Missing file: nullopt, not an error; the save makes the missing folders.
  WCHECK(show(files::read_file(file)) == "missing", "%s", show(files::read_file(file)).c_str());
  const std::string first = "{\"name\":\"Zo\xC3\xAB\"}";  // UTF-8 bytes
  const Status saved = files::write_file_atomically(file, first);
  WCHECK(saved.ok(), "save: %s", saved.ok() ? "" : saved.error().c_str());
  WCHECK(show(files::read_file(file)) == "\"" + first + "\"", "%s",
         show(files::read_file(file)).c_str());

  // Replacing: the new contents, whole (binary-safe, with NULs and CR LF kept), and no temp left.
  const std::string second("a\0b\r\nc", 6);
  WCHECK(files::replace_file(file, second, files::FileMode::kReadableByAll) == 0, "replace");
  const auto read_back = files::read_file(file);
  WCHECK(read_back.ok() && read_back.value() && *read_back.value() == second, "binary replace");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(file.parent_path(), ec)) (void)e, ++entries;
  WCHECK(entries == 1, "%d entries beside the file after two saves", entries);

  // A big file survives the chunked write.
  const std::string big(3u << 20, 'x');
  WCHECK(files::write_file_atomically(file, big).ok(), "big save");
  const auto big_back = files::read_file(file);
  WCHECK(big_back.ok() && big_back.value() && big_back.value()->size() == big.size(), "big read");

  // A missing folder: replace_file answers an error and leaves nothing behind.
  WCHECK(files::replace_file(root / "nowhere" / "x.json", "x", files::FileMode::kOwnerOnly) != 0,
         "replace into a missing folder succeeded");
  WCHECK(!fs::exists(root / "nowhere"), "replace made a folder");

  // A read of a folder is an error naming it, not a missing file.
  const auto folder_read = files::read_file(file.parent_path());
  WCHECK(!folder_read.ok() || !folder_read.value(), "reading a folder gave contents");

  // Setting aside: the suffix, then -2 when it is taken; the original name is then free.
  const auto aside1 = files::set_aside(file, ".bad");
  WCHECK(aside1.ok() && aside1.value() == fs::path(file.wstring() + L".bad"), "first set_aside");
  WCHECK(files::write_file_atomically(file, "again").ok(), "save after set_aside");
  const auto aside2 = files::set_aside(file, ".bad");
  WCHECK(aside2.ok() && aside2.value() == fs::path(file.wstring() + L".bad-2"), "second set_aside");
  WCHECK(show(files::read_file(aside2.value())) == "\"again\"", "set-aside contents");
  WCHECK(show(files::read_file(file)) == "missing", "the original name is still taken");
  WCHECK(!files::set_aside(file, ".bad").ok(), "setting aside a missing file succeeded");

  // Stale temps: exactly the save's own temp names go; look-alikes stay.
  struct TempCase {
    std::string name;
    bool removed;
  };
  const TempCase temps[] = {
      {"settings.json.tmp-abc123", true}, {"settings.json.tmp-0f0f0f", true},
      {"settings.json.tmp-abc", false},   {"settings.json.tmp-abc1234", false},
      {"other.json.tmp-abc123", false},   {"settings.json", false},
  };
  for (const auto& t : temps) touch(file.parent_path() / t.name, "t");
  files::remove_stale_temps(file);
  for (const auto& t : temps) {
    WCHECK(fs::exists(file.parent_path() / t.name) != t.removed, "%s", t.name.c_str());
  }

  // The per-user folders: roaming for data, local for the cache.
  wchar_t appdata[MAX_PATH] = L"", local[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH);
  GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  WCHECK(files::app_data_dir("app.onvela.app") == fs::path(appdata) / "app.onvela.app",
         "data dir %s", files::app_data_dir("app.onvela.app").string().c_str());
  WCHECK(files::app_cache_dir("app.onvela.app") == fs::path(local) / "app.onvela.app",
         "cache dir %s", files::app_cache_dir("app.onvela.app").string().c_str());

  fs::remove_all(root, ec);
  return wintest::finish("store");
}
