// The PulseAudio probe and fix against servers that cannot help: an empty list or an error, in
// time, and no thread or connection left behind. tests/probes/audio_session.sh runs it against a
// real server.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "fixture.h"
#include "probes/probes.h"

namespace onvela::probes {
namespace {

// PULSE_SERVER for the test's duration: libpulse reads it at each connection.
class ServerAddress {
 public:
  explicit ServerAddress(const std::string& address) {
    if (const char* old = std::getenv("PULSE_SERVER")) old_ = old;
    ::setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~ServerAddress() {
    if (old_) {
      ::setenv("PULSE_SERVER", old_->c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
  }

 private:
  std::optional<std::string> old_;
};

// A socket that takes connections (the kernel completes them) and never says a word.
class SilentServer {
 public:
  explicit SilentServer(const std::filesystem::path& path)
      : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
  }
  ~SilentServer() { ::close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

 private:
  int fd_;
};

long count_entries(const std::filesystem::path& dir) {
  long n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(AudioServer, MissingOrSilentServerGivesAnEmptyListOrAnErrorInTime) {
  testing::FixtureTree dir;
  SilentServer silent(dir.root() / "silent");
  const struct Case {
    const char* what;
    std::string address;
  } cases[] = {
      {"nothing at the address", "unix:" + (dir.root() / "none").string()},
      {"a server that never answers", "unix:" + (dir.root() / "silent").string()},
  };
  for (const Case& c : cases) {
    ServerAddress server(c.address);
    const long threads = count_entries("/proc/self/task");
    const long files = count_entries("/proc/self/fd");
    auto start = std::chrono::steady_clock::now();
    const std::vector<AudioDevice> devices = audio_devices();
    const auto listing = std::chrono::steady_clock::now() - start;
    start = std::chrono::steady_clock::now();
    const Status fixed = fix_audio_endpoint({"output", "Speakers", AudioFix::kUnmute});
    const auto fixing = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(devices.empty()) << c.what;
    EXPECT_LT(listing, std::chrono::milliseconds(350)) << c.what;
    EXPECT_EQ(fixed.ok() ? "fixed" : fixed.error(), "No sound server answered") << c.what;
    EXPECT_LT(fixing, std::chrono::milliseconds(350)) << c.what;
    EXPECT_EQ(count_entries("/proc/self/task"), threads) << c.what;
    EXPECT_EQ(count_entries("/proc/self/fd"), files) << c.what;
  }
}

}  // namespace
}  // namespace onvela::probes
