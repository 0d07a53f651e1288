// run_powershell against a stand-in `powershell` placed first on PATH.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "powershell/runner.h"
#include "powershell/scripts.h"

namespace onvela::powershell {
namespace {
namespace fs = std::filesystem;
using namespace std::literals;

// The stand-in acts on its fourth argument, so each test picks a behaviour by the script text.
constexpr const char* kStandIn = R"(#!/bin/sh
here=$(dirname "$0")
case "$4" in
  one) printf '1\r\n' ;;
  nothing) ;;
  invalid) printf '\tok\377\342\202 \n' ;;
  exit3) printf 'bye'; exit 3 ;;
  flood) head -c 2000000 /dev/zero | tr '\0' e >&2; head -c 2000000 /dev/zero | tr '\0' o ;;
  stdin) if read -r line; then echo "read $line"; else echo eof; fi ;;
  hang) sleep 30 & echo $! > "$here/grandchild"; wait ;;
  *) printf '%s\0' "$@" > "$here/argv"; echo dumped ;;
esac
)";

// A killed orphan is reaped by init; a container's init may leave it a zombie, which is dead too.
bool gone_or_zombie(long pid) {
  // The process asked about is a grandchild, which waitpid cannot wait for, so its state is polled
  // in /proc: 100 tries 10 ms apart, about one second in all.
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The command name in parentheses may itself contain spaces or ')', so the state letter is
    // found two characters after the last ')'. In "42 (sleep) Z 1" that is Z.
    if (line.substr(line.rfind(')') + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The fixture changes PATH and counts the children and descriptors of the whole process, so its
// tests must not overlap within one process.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("onvela-runner-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const auto stand_in = dir_ / "powershell";
    // The unnamed stream is closed at the end of this statement, so the script is complete and no
    // longer open for writing when a test executes it.
    std::ofstream(stand_in) << kStandIn;
    fs::permissions(stand_in, fs::perms::owner_all);
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
    open_fds_ = open_fd_count();
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
    // Every child was reaped: nothing is left for us to wait for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD means there are no children at all. One still running would make waitpid return 0,
    // and one not yet reaped would give its pid.
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(open_fd_count(), open_fds_);  // every pipe end was closed
  }
  static long open_fd_count() {
    // Listing the directory opens a descriptor of its own, but it is counted before and after
    // alike, so the comparison holds.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  }
  static Finished finished(const ScriptOutcome& outcome) {
    const auto* f = std::get_if<Finished>(&outcome);
    if (!f) ADD_FAILURE() << "not started: " << std::get<NotStarted>(outcome).error;
    // After a NotStarted the failure is already recorded, and an empty Finished lets the test go
    // on without reading the wrong alternative.
    return f ? *f : Finished{};
  }
  fs::path dir_;
  std::string old_path_;
  long open_fds_ = 0;
};

TEST_F(RunnerTest, PassesExactlyTheFourArgumentsWithTheScriptIntact) {
  const std::string script = login_item_write_script("/tmp/O'Neil \"x\"\n\u2019 $HOME `id` \\");
  EXPECT_EQ(finished(run_powershell(script)).text, "dumped");
  std::ifstream in(dir_ / "argv", std::ios::binary);
  const std::string dumped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(dumped, "-NoProfile\0-NonInteractive\0-Command\0"s + script + '\0');
}

// Blanks and line ends around the output are trimmed. In "invalid", the stray byte \377 and the
// cut-off sequence \342\202 each become one U+FFFD. "stdin" shows that the child reads end of file
// instead of waiting for input, and "exit3" that a non-zero code still counts as finished.
TEST_F(RunnerTest, ReadsTheOutputText) {
  struct Case {
    std::string script, text;
    std::uint32_t exit_code;
  } cases[] = {
      {"one", "1", 0},     {"nothing", "", 0},  {"invalid", "ok\xEF\xBF\xBD\xEF\xBF\xBD", 0},
      {"exit3", "bye", 3}, {"stdin", "eof", 0},
  };
  for (const auto& c : cases) {
    const auto f = finished(run_powershell(c.script));
    EXPECT_EQ(f.text, c.text) << c.script;
    EXPECT_EQ(f.exit_code, c.exit_code) << c.script;
  }
}

TEST_F(RunnerTest, DrainsBothPipesTogether) {
  const auto f = finished(run_powershell("flood", 20s));
  EXPECT_EQ(f.text, std::string(2000000, 'o'));
}

TEST_F(RunnerTest, StopsAChildPastTheTimeBound) {
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = run_powershell("hang", 300ms);
  // The background sleep lasts 30 s and inherits the output pipes, so returning within 3 s shows
  // that the runner does not wait for it to close them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_TRUE(std::holds_alternative<NotStarted>(outcome));
  EXPECT_NE(std::get<NotStarted>(outcome).error.find("did not finish within 300 ms"),
            std::string::npos);
  // The grandchild in the same process group was killed too (gone, or a zombie of init's).
  std::ifstream pid_file(dir_ / "grandchild");
  long pid = 0;
  ASSERT_TRUE(pid_file >> pid);
  EXPECT_TRUE(gone_or_zombie(pid));
}

// PATH holds nothing but an empty directory, so the lookup fails with ENOENT and the system's
// message for it is passed on. TearDown puts PATH back.
TEST_F(RunnerTest, MissingPowershellIsNotStarted) {
  const auto empty = dir_ / "empty";
  fs::create_directories(empty);
  ::setenv("PATH", empty.c_str(), 1);
  const auto outcome = run_powershell("one");
  ASSERT_TRUE(std::holds_alternative<NotStarted>(outcome));
  EXPECT_EQ(std::get<NotStarted>(outcome).error, std::generic_category().message(ENOENT));
}

}  // namespace
}  // namespace onvela::powershell
