/*
 * Drives the shell core through launches, close requests and toggles, with a fake window and a
 * fake backend beneath it. The installed callbacks and the emitted events all write to one log, so
 * a single comparison checks both what happened and in what order. The window's own state is
 * checked separately, because showing and hiding are not logged. Each case builds a new shell, so
 * nothing carries over from the one before.
 */
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace onvela {
namespace {

using Log = std::vector<std::string>;

// A window that shows and hides; `stays_hidden` makes a show leave it hidden.
class FakeWindow final : public WindowPort {
 public:
  bool visible = false;
  bool stays_hidden = false;
  Status show() override {
    // Success is returned even when the window stays hidden, so only `is_visible` can tell that
    // the show did not take.
    visible = !stays_hidden;
    return ok_status();
  }
  Status hide() override {
    visible = false;
    return ok_status();
  }
  Status focus() override { return ok_status(); }
  Status start_dragging() override { return ok_status(); }
  Result<bool> is_visible() override { return visible; }
  Result<Point> outer_size() override { return Point{420, 660}; }
  Status move_to(Point) override { return ok_status(); }
};

// The core over a backend that records what reaches the page; the backend's reports are public.
class FakeShell final : public Shell {
 public:
  // Both callbacks are in place before a test can report a launch. They capture `this`, so the
  // object must not be moved or copied.
  FakeShell() : Shell(kIdentity) {
    install_single_instance([this] { log.push_back("second launch"); });
    install_toggle([this] { log.push_back("toggle"); });
  }
  using Shell::close_requested;
  using Shell::later_launch;
  using Shell::launched;

  FakeWindow window;
  bool has_window = true;
  Log log;

 private:
  Status run_impl(const AppConfig&) override { return ok_status(); }
  // A null window stands for the time before one has been created.
  WindowPort* main_window_impl() override { return has_window ? &window : nullptr; }
  Desktop desktop_impl() override { return {}; }
  void emit_impl(std::string_view event, const nlohmann::json&) override {
    log.push_back("event " + std::string(event));
  }
  void schedule_impl(int, std::function<void()>) override {}
  void quit_impl() override {}
};

TEST(ShellCore, EachLaunchRunsItsCallback) {
  struct Case {
    bool toggle_requested;
    // A lambda without captures converts to this plain function pointer, so each case can carry
    // its own report.
    void (*report)(FakeShell&);
    Log want;
  };
  const Case cases[] = {
      {false, [](FakeShell& s) { s.launched(); }, {}},  // a plain start stays hidden
      {true, [](FakeShell& s) { s.launched(); }, {"toggle"}},
      {false, [](FakeShell& s) { s.later_launch(false); }, {"second launch"}},
      {false, [](FakeShell& s) { s.later_launch(true); }, {"toggle"}},
      {true, [](FakeShell& s) { s.later_launch(false); }, {"second launch"}},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    // The request has to come before the report, because `launched` acts on it. A later launch
    // goes by its own argument: the last case still logs a second launch although a toggle was
    // requested.
    if (c.toggle_requested) shell.request_toggle();
    c.report(shell);
    EXPECT_EQ(shell.log, c.want) << "toggle requested: " << c.toggle_requested;
  }
}

TEST(ShellCore, ACloseRequestHidesTheWindow) {
  FakeShell shell;
  shell.window.visible = true;
  shell.close_requested();
  EXPECT_FALSE(shell.window.visible);
  shell.has_window = false;
  shell.close_requested();  // before the window exists: nothing to hide
}

TEST(ShellCore, AToggleChecksOnlyWhenItLeavesTheWindowShown) {
  struct Case {
    bool visible;
    bool stays_hidden;
    bool visible_after;
    Log want;
  };
  const Case cases[] = {
      {false, false, true, {"event run-preflight"}},
      {true, false, false, {}},
      {false, true, false, {}},  // the show did not take: nothing to check in
  };
  for (const Case& c : cases) {
    FakeShell shell;
    shell.window.visible = c.visible;
    shell.window.stays_hidden = c.stays_hidden;
    shell.toggle_then_check();
    EXPECT_EQ(shell.window.visible, c.visible_after) << c.visible << c.stays_hidden;
    EXPECT_EQ(shell.log, c.want) << c.visible << c.stays_hidden;
  }
}

TEST(ShellCore, ShowThenCheckShowsFirstAndHostEventsKeepToTheirNames) {
  FakeShell shell;
  show_then_check(shell);
  EXPECT_TRUE(shell.window.visible);
  // The space and the exclamation mark make this name unacceptable, so the event is dropped and
  // the log below has no entry for it.
  shell.emit("bad name!", nullptr);
  shell.send_event("open-settings");
  EXPECT_EQ(shell.log, (Log{"event run-preflight", "event open-settings"}));
}

}  // namespace
}  // namespace onvela
