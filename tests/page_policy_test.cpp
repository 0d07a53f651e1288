// The page policy both shells share: own-origin tests, permissions, call handling, bridge script.
#include "shell/page_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bridge/wire.h"

namespace onvela {
namespace {

// Neither origin ends in a slash, so a bare prefix match would also accept a longer host such as
// onvela.app.local.evil. The tests below pin down what may follow the origin.
constexpr std::string_view kHttps = "https://onvela.app.local";
constexpr std::string_view kScheme = "onvela://app";

TEST(PagePolicy, OwnOriginIsTheOriginOrWhatFollowsItAfterABoundary) {
  struct Case {
    std::string_view origin;
    std::string_view uri;
    bool own;
  };
  const Case cases[] = {
      {kHttps, "https://onvela.app.local", true},
      {kHttps, "https://onvela.app.local/", true},
      {kHttps, "https://onvela.app.local/index.html", true},
      {kHttps, "https://onvela.app.local?x=1", true},
      {kHttps, "https://onvela.app.local#top", true},
      {kHttps, "https://onvela.app.local/a/b?c#d", true},
      {kHttps, "https://onvela.app.local.evil", false},
      {kHttps, "https://onvela.app.local.evil/index.html", false},
      {kHttps, "https://onvela.app.localhost/", false},
      {kHttps, "https://onvela.app.local:8443/", false},
      {kHttps, "https://onvela.app.local@evil.example/", false},
      {kHttps, "http://onvela.app.local/index.html", false},
      {kHttps, "https://onvela.app.loca", false},
      {kHttps, "https://evil.example/https://onvela.app.local/", false},
      {kHttps, "onvela://app/index.html", false},
      {kHttps, "", false},
      {kScheme, "onvela://app", true},
      {kScheme, "onvela://app/index.html", true},
      {kScheme, "onvela://app/index.html?x#y", true},
      {kScheme, "onvela://apple/index.html", false},
      {kScheme, "onvela://app.evil/", false},
      {kScheme, "file:///onvela://app/", false},
      {kScheme, "https://onvela.app.local/", false},
      {kScheme, "about:blank", false},
      {kScheme, "", false},
      {"", "", false},
      {"", "https://onvela.app.local/", false},
  };
  for (const Case& c : cases) {
    // The table lists the origin first, but is_own_origin takes the URI first. Both are string
    // views, so swapped arguments would still compile.
    EXPECT_EQ(is_own_origin(c.uri, c.origin), c.own) << c.origin << " | " << c.uri;
  }
}

// Two conditions must hold together: the kind is camera, microphone or device_info, and the URI
// passes the own-origin rule. PagePermission::other is refused even for the own page, and an empty
// URI gets nothing.
TEST(PagePolicy, MediaPermissionsOnlyForTheOwnOriginAndNothingElseForAnyone) {
  struct Case {
    PagePermission kind;
    std::string_view uri;
    bool allowed;
  };
  // Case::uri is only a view, so the joined string needs a name that lives as long as the table.
  // Joining it inside the table would leave views of destroyed temporaries.
  const std::string own = std::string(kHttps) + "/index.html";
  const Case cases[] = {
      {PagePermission::camera, own, true},
      {PagePermission::microphone, own, true},
      {PagePermission::device_info, own, true},
      {PagePermission::other, own, false},
      {PagePermission::camera, "https://onvela.app.local.evil/", false},
      {PagePermission::microphone, "https://onvela.app.local.evil/", false},
      {PagePermission::device_info, "https://evil.example/", false},
      {PagePermission::other, "https://evil.example/", false},
      {PagePermission::camera, "", false},
      {PagePermission::microphone, "http://onvela.app.local/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(permission_allowed(c.kind, c.uri, kHttps), c.allowed)
        << static_cast<int>(c.kind) << " | " << c.uri;
  }
}

TEST(PagePolicy, CallsRunOnlyFromTheOwnOriginAndEveryOneIsAnswered) {
  struct Case {
    std::string text;
    std::string source;
    std::optional<std::string> ran;  // the command the handler saw, if any
    Json reply;
  };
  const std::string own = std::string(kHttps) + "/index.html";
  const Case cases[] = {
      {R"({"id":1,"cmd":"window.show","args":{}})",
       own,
       "window.show",
       {{"id", 1}, {"ok", true}, {"value", "ran window.show"}}},
      {R"({"id":"a","cmd":"window.hide","args":{}})",
       own + "?x#y",
       "window.hide",
       {{"id", "a"}, {"ok", true}, {"value", "ran window.hide"}}},
      {R"({"id":2,"cmd":"window.hide","args":{}})",
       "https://onvela.app.local.evil/",
       std::nullopt,
       {{"id", 2}, {"ok", false}, {"error", "command window.hide not allowed"}}},
      {R"({"id":3,"cmd":"window.hide","args":{}})",
       "https://evil.example/",
       std::nullopt,
       {{"id", 3}, {"ok", false}, {"error", "command window.hide not allowed"}}},
      {R"({"id":4,"cmd":"window.hide","args":{}})",
       "",
       std::nullopt,
       {{"id", 4}, {"ok", false}, {"error", "command window.hide not allowed"}}},
      {R"({"id":5,"cmd":"window.hide","args":{}})",
       "onvela://app/index.html",
       std::nullopt,
       {{"id", 5}, {"ok", false}, {"error", "command window.hide not allowed"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ran;
    // The handler records the command and puts its name in the value, so both the list and the
    // reply show which command ran.
    const CommandHandler handler = [&ran](std::string_view command, const Json&,
                                          CommandReply reply) {
      ran.emplace_back(command);
      reply(Json("ran " + std::string(command)));
    };
    std::vector<std::string> replies;
    // The last argument is a factory: handle_page_message passes it the call's id and gets back
    // the function that takes the answer. The id is captured by value because the parameter is a
    // reference, which the inner function must not rely on when it runs later.
    handle_page_message(c.text, c.source, kHttps, &handler, [&replies](const Json& id) {
      return [&replies, id](const Reply& answer) { replies.push_back(reply_text(id, answer)); };
    });
    // No reply would leave the caller waiting, and two would answer it twice. This has to be an
    // ASSERT, since replies[0] is read next.
    ASSERT_EQ(replies.size(), 1u) << c.text << " from " << c.source;
    // Comparing parsed JSON ignores spacing and key order but keeps the type of the id, so "a"
    // must come back as a string and 1 as a number.
    EXPECT_EQ(Json::parse(replies[0]), c.reply) << c.text << " from " << c.source;
    EXPECT_EQ(ran, c.ran ? std::vector<std::string>{*c.ran} : std::vector<std::string>{})
        << c.text << " from " << c.source;
  }
}

// Each text comes from the own origin, so only its shape can be the reason for refusal: no JSON,
// an array, an object without "cmd", or nothing at all. The error wording and the id are left
// unchecked.
TEST(PagePolicy, TextThatIsNoCallIsAnsweredAndRunsNothing) {
  const std::string own = std::string(kHttps) + "/index.html";
  for (const std::string text : {"not json", R"(["window.show"])", R"({"id":6,"args":{}})", ""}) {
    bool ran = false;
    const CommandHandler handler = [&ran](std::string_view, const Json&, CommandReply reply) {
      ran = true;
      reply(Json());
    };
    std::vector<Json> replies;
    handle_page_message(text, own, kHttps, &handler, [&replies](const Json& id) {
      return [&replies, id](const Reply& answer) {
        replies.push_back(Json::parse(reply_text(id, answer)));
      };
    });
    ASSERT_EQ(replies.size(), 1u) << text;
    EXPECT_EQ(replies[0]["ok"], false) << text;
    EXPECT_FALSE(ran) << text;
  }
}

TEST(PagePolicy, NoHandlerRefusesEvenTheOwnOrigin) {
  std::vector<Json> replies;
  const CommandHandler empty;
  // The cast gives both list elements one type; a bare nullptr beside &empty would not let the
  // list's type be deduced. A null pointer and a handler that holds nothing must lead to the same
  // refusal.
  for (const CommandHandler* handler : {static_cast<const CommandHandler*>(nullptr), &empty}) {
    handle_page_message(R"({"id":7,"cmd":"window.show","args":{}})",
                        std::string(kHttps) + "/index.html", kHttps, handler,
                        [&replies](const Json& id) {
                          return [&replies, id](const Reply& answer) {
                            replies.push_back(Json::parse(reply_text(id, answer)));
                          };
                        });
  }
  const Json refused = {{"id", 7}, {"ok", false}, {"error", "command window.show not allowed"}};
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(replies, (std::vector<Json>{refused, refused}));
}

TEST(PagePolicy, APageIsReloadedThreeTimesAMinuteAtMost) {
  ReloadBudget budget = page_reload_budget();
  // Times are passed in rather than read from the clock, so a minute goes by without waiting and
  // each run sees the same values.
  const auto start = ReloadBudget::Clock::time_point{} + std::chrono::hours(1);
  // Braced initialisers are evaluated from left to right, so the takes happen in the order
  // written. Those at 0, 1 and 2 s use up the budget and the one at 3 s is refused; at 61 s the
  // first take is more than a minute old, so there is room again.
  const std::vector<bool> granted = {
      budget.take(start), budget.take(start + std::chrono::seconds(1)),
      budget.take(start + std::chrono::seconds(2)), budget.take(start + std::chrono::seconds(3)),
      budget.take(start + std::chrono::seconds(61))};
  EXPECT_EQ(granted, (std::vector<bool>{true, true, true, false, true}));
}

// The script calls the client with window and the transport's post function, and keeps what it
// returns as deliver. The on_deliver text has to come after that, since it uses deliver.
TEST(PagePolicy, BridgeScriptHandsTheClientTheTransportsPostAndThenWiresDelivery) {
  const std::string client(ipc_client_script());
  struct Case {
    std::string_view post;
    std::string_view on_deliver;
  };
  const Case cases[] = {
      {"(t) => window.chrome.webview.postMessage(t)",
       "window.chrome.webview.addEventListener(\"message\", (e) => deliver(e.data));"},
      {"((h) => (text) => h.postMessage(text))(window.webkit.messageHandlers.onvela)", ""},
  };
  for (const Case& c : cases) {
    std::string want =
        "(() => { const deliver = (" + client + ")(window, " + std::string(c.post) + ");";
    // The joining space belongs to the optional part, so an empty on_deliver leaves no double
    // space before the closing brace.
    if (!c.on_deliver.empty()) want += " " + std::string(c.on_deliver);
    want += " })();";
    EXPECT_EQ(bridge_script(c.post, c.on_deliver), want);
  }
}

// PRETTY_NAME wins even when NAME stands before it, as in the Debian case. Single or double quotes
// around a value are removed, and \" inside it becomes a plain quote.
TEST(PagePolicy, TheSystemIsNamedFromOsReleaseAndTheDesktopsVariables) {
  struct Case {
    std::string_view os_release;
    std::string_view name;
  };
  const Case names[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\n", "Fedora"},  // no PRETTY_NAME: NAME, unquoted
      {"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
      {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
      {"ID=x\nPRETTY_NAME=\"\"\n", ""},
      {"", ""},
  };
  for (const Case& c : names) EXPECT_EQ(os_release_name(c.os_release), c.name) << c.os_release;

  // The colon between desktop names becomes a slash. The session type goes in parentheses only
  // when there is a desktop name before it; alone it stands bare, as in "X11".
  EXPECT_EQ(desktop_words("KDE", "Wayland"), "KDE (Wayland)");
  EXPECT_EQ(desktop_words("ubuntu:GNOME", "X11"), "ubuntu/GNOME (X11)");
  EXPECT_EQ(desktop_words("", "X11"), "X11");
  EXPECT_EQ(desktop_words("GNOME", ""), "GNOME");
  EXPECT_EQ(desktop_words("", ""), "");
}

TEST(PagePolicy, TheSystemsWordsReachThePageAsStringLiteralsOnly) {
  // A desktop name is the session's to choose: quotes, a closing tag or bad UTF-8 stay text.
  const std::string script =
      page_env_script(PageEnv{"Debian \"12\"", "KDE\"); alert(1); (\"</script>\xff"});
  EXPECT_EQ(script,
            "Object.defineProperty(window, \"__onvela_env\", { value: Object.freeze("
            "{\"desktop\":\"KDE\\\"); alert(1); (\\\"</script>\\ufffd\",\"os\":\"Debian "
            "\\\"12\\\"\"}) });");
}

}  // namespace
}  // namespace onvela
