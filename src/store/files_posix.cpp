/*
 * Reads, replaces and renames whole files through POSIX calls, reporting failures as errno values
 * or as messages built from them. A save goes from write_file_atomically to replace_file, which
 * fills a temp file and renames it over the target. The temp name's marker is shared with
 * remove_stale_temps, which recognises leftovers by it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/files.h"

namespace onvela::files {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempMarker = ".tmp-";

Error errno_error(std::string_view what, const fs::path& file, int err) {
  return Error{std::string(what) + " " + file.filename().string() + ": " + std::strerror(err)};
}

// Retries short writes and EINTR; answers errno on failure.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // After 4 of 10 bytes are written, the loop goes on with the remaining 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Runs after the rename has succeeded, so a failure here is not reported.
void fsync_dir(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // makes the rename itself durable; best effort on file systems without it
  ::close(fd);
}

}  // namespace

Result<std::optional<std::string>> read_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return errno_error("cannot read", file, errno);
  }
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return errno_error("cannot read", file, err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>{std::move(text)};
}

int replace_file(const fs::path& file, std::string_view contents, FileMode mode) {
  // The temp file sits in the target's own folder because rename cannot cross file systems.
  // mkostemp replaces the six X characters in place.
  std::string temp = file.string() + std::string(kTempMarker) + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int err = write_all(fd, contents);
  // mkostemp creates the file with owner-only access, so just the readable mode needs a change,
  // made before the file appears under its final name.
  if (err == 0 && mode == FileMode::kReadableByAll && ::fchmod(fd, 0644) != 0) err = errno;
  // The contents must reach the disk before the rename, or a crash could leave the new name on
  // incomplete data. Each step runs only if err is still 0, so the first failure is the one
  // returned.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // Closes even after a failure, but keeps the earlier error.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return err;
  }
  fsync_dir(file.parent_path());
  return 0;
}

Status write_file_atomically(const fs::path& file, std::string_view contents) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Error{"cannot create " + file.parent_path().string() + ": " + ec.message()};
  // A nonzero errno enters the branch; 0 means saved.
  if (const int err = replace_file(file, contents, FileMode::kOwnerOnly)) {
    return errno_error("cannot save", file, err);
  }
  return ok_status();
}

Result<fs::path> set_aside(const fs::path& file, const std::string& suffix) {
  fs::path target = file.string() + suffix;
  // With suffix ".bad", "db" becomes "db.bad", then "db.bad-2", then "db.bad-3", taking the first
  // free name.
  for (int n = 2; fs::exists(target); ++n)
    target = file.string() + suffix + "-" + std::to_string(n);
  if (::rename(file.c_str(), target.c_str()) != 0)
    return errno_error("cannot set aside", file, errno);
  return target;
}

void remove_stale_temps(const fs::path& file) {
  std::error_code ec;
  const std::string prefix = file.filename().string() + std::string(kTempMarker);
  for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // The 6 matches the characters mkostemp fills in: for "a.db" the prefix "a.db.tmp-" has 9, so
    // a leftover has exactly 15.
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) fs::remove(entry.path(), ec);
  }
}

}  // namespace onvela::files
