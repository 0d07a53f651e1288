// Fuzzes the command bridge: random command names and JSON arguments against a fake backend.
// An input is up to 32 calls, one per line, "name<TAB>json args" (no tab: no arguments; text that
// is not JSON is sent as a JSON string). Every call must get exactly one reply that the shell can
// serialise, refused calls must reach nothing, and no file may appear outside the data directory.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/links.h"
#include "bridge/bridge.h"
#include "bridge/commands.h"
#include "bridge/wire.h"

namespace onvela {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bridge_fuzz invariant broken: %s\n", what.c_str());
  std::abort();
}

void require(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

// Everything the fake backend was asked to do; a refused call must add nothing.
struct Effects {
  std::vector<std::string> log;
};

class FakeWindow final : public WindowPort {
 public:
  explicit FakeWindow(Effects& e) : e_(e) {}
  Status show() override { return note("show"); }
  Status hide() override { return note("hide"); }
  Status focus() override { return note("focus"); }
  Status start_dragging() override { return note("drag"); }
  Result<bool> is_visible() override { return true; }
  Result<Point> outer_size() override { return Point{420, 660}; }
  Status move_to(Point) override { return note("move"); }

 private:
  Status note(const char* what) {
    e_.log.emplace_back(what);
    return ok_status();
  }
  Effects& e_;
};

class FakeHost final : public HostFacilities {
 public:
  explicit FakeHost(Effects& e) : e_(e), window_(e) {}
  WindowPort* main_window() override { return &window_; }
  Status set_tray_state(const std::string& state) override {
    e_.log.push_back("tray");
    return state.empty() ? Status(Error{"tray not found"}) : ok_status();
  }
  void set_global_shortcut(const std::optional<std::string>&,
                           std::function<void(Status)> done) override {
    e_.log.push_back("hotkey");
    done(ok_status());
  }

 private:
  Effects& e_;
  FakeWindow window_;
};

// Fakes for the probes; the link one applies the real address rule and records what it opens.
// A server that only an https:// address may reach; it sends every one on to the same path over
// http://, which the fetch must refuse.
class HttpsOnlyServer final : public probes::HttpsGetter {
 public:
  probes::HttpExchange get(const std::string& address, std::chrono::steady_clock::time_point,
                           std::size_t) override {
    require(address.starts_with("https://"), "a calendar fetch left https://: " + address);
    return {probes::HttpExchange::Outcome::kAnswered, 302, "http" + address.substr(5)};
  }
};

ProbeSet fake_probes(Effects& e) {
  ProbeSet p;
  p.active_network = [&e] {
    e.log.push_back("network");
    return probes::NetworkInfo{"wifi", "Wi-Fi"};
  };
  p.camera_in_use = [&e] {
    e.log.push_back("camera");
    return false;
  };
  p.set_autostart = [&e](bool) {
    e.log.push_back("autostart");
    return ok_status();
  };
  p.autostart_enabled = [&e] {
    e.log.push_back("autostart?");
    return false;
  };
  p.open_privacy_settings = [&e](const std::string&) {
    e.log.push_back("privacy");
    return ok_status();
  };
  p.open_external_url = [&e](const std::string& url) {
    e.log.push_back("url");
    Status allowed = actions::check_external_url(url);
    if (!allowed) return allowed;
    std::string scheme = url.substr(0, url.find(':'));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    require(scheme == "http" || scheme == "https", "a non-web address would be opened: " + url);
    return ok_status();
  };
  p.audio_devices = [&e] {
    e.log.push_back("audio");
    return std::vector<probes::AudioDevice>{{"input", "Mic", true, false, false, 48000}};
  };
  p.computer_state = [&e] {
    e.log.push_back("computer");
    return probes::ComputerState{true, 12.0, 25, false, std::nullopt, 3.5, std::nullopt};
  };
  p.network_path = [&e] {
    e.log.push_back("network path");
    return probes::NetworkPath{probes::CallPath{"stun.cloudflare.com", 50, 48, 4.0, 21, 3},
                               probes::WifiSignal{"Caf\xC3\xA9", 28}};
  };
  // The real rules over a fake server: the answer is one of the fixed reasons, so never the
  // address, which is a secret.
  p.fetch_calendar = [&e](const std::string& url) {
    e.log.push_back("fetch calendar");
    HttpsOnlyServer server;
    Result<std::string> got = probes::fetch_calendar(server, url);
    require(!got && (got.error() == probes::calendar_errors::kNotHttps ||
                     got.error() == probes::calendar_errors::kInsecureRedirect),
            "a calendar fetch answered otherwise than with a fixed reason");
    return got;
  };
  // Only the kinds and fixes the command lists may reach the sound system.
  p.fix_audio_endpoint = [&e](const probes::EndpointFix& f) {
    e.log.push_back("fix audio");
    require(f.kind == "input" || f.kind == "output", "a fix of an endpoint kind " + f.kind);
    require(f.fix == probes::AudioFix::kUnmute || f.fix == probes::AudioFix::kRaise,
            "a fix that is neither unmute nor raise");
    return f.label.empty() ? Status(Error{"No such sound device"}) : ok_status();
  };
  return p;
}

bool is_permitted_command(std::string_view name) {
  const commands::Entry* entry = commands::find(name);
  return entry != nullptr && entry->permitted;
}

// The reply as every shell sends it to the page: it must read back with its id.
void serialise_like_the_shell(size_t id, const Reply& reply) {
  const Json wire = Json::parse(reply_text(id, reply), nullptr, false);
  require(wire.is_object() && wire["id"] == id, "the reply does not carry its call's id");
}

void check_call(std::string_view name, const Reply& reply, size_t effects_before,
                const Effects& effects) {
  const bool reached = effects.log.size() != effects_before;
  const std::string label(name);
  if (!reply) require(!reply.error().empty(), "empty error text for " + label);
  if (!is_permitted_command(name)) {
    const std::string want =
        "command " + label + (commands::is_facility_name(name) ? " not allowed" : " not found");
    require(!reply && reply.error() == want, "unknown or refused command " + label + " answered");
    require(!reached, "refused command " + label + " reached the backend");
  }
  if (!reply && reply.error().starts_with("invalid args ")) {
    require(reply.error().find("for command `" + label + "`") != std::string::npos,
            "invalid-args error does not name " + label + ": " + reply.error());
    require(!reached, "call with bad arguments reached the backend: " + label);
  }
}

Json parse_args(std::string_view text) {
  Json args = Json::parse(text.begin(), text.end(), nullptr, false);
  if (args.is_discarded()) return Json(std::string(text));
  return args;
}

struct Sandbox {
  fs::path root;  // holds only `data`; anything else there escaped the data directory
  fs::path data;
};

const Sandbox& sandbox() {
  static const Sandbox box = [] {
    const char* base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";  // run.sh: tmpfs
    std::string tmpl = std::string(base) + "/onvela-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot create a sandbox");
    Sandbox b{tmpl, fs::path(tmpl) / "data"};
    fs::create_directories(b.data);
    std::atexit([] { fs::remove_all(sandbox().root); });
    return b;
  }();
  return box;
}

void check_and_clear_sandbox() {
  const Sandbox& box = sandbox();
  for (const auto& entry : fs::directory_iterator(box.root)) {
    require(entry.path() == box.data,
            "file written outside the data directory: " + entry.path().string());
  }
  if (!fs::is_empty(box.data)) {
    for (const auto& entry : fs::directory_iterator(box.data)) fs::remove_all(entry.path());
  }
}

}  // namespace
}  // namespace onvela

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace onvela;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Effects effects;
  FakeHost host(effects);
  KvStore store(sandbox().data);
  Dispatcher dispatcher(host, store, fake_probes(effects));
  size_t pos = 0, calls = 0;
  while (pos <= input.size() && calls < 32) {
    size_t end = input.find('\n', pos);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(pos, end - pos);
    pos = end + 1;
    const size_t tab = line.find('\t');
    const std::string_view name = line.substr(0, tab);
    const Json args = tab == std::string_view::npos ? Json() : parse_args(line.substr(tab + 1));
    const size_t before = effects.log.size();
    ++calls;
    // Every handler here answers at once: exactly one reply before dispatch returns.
    std::optional<Reply> answer;
    int answers = 0;
    dispatcher.dispatch(name, args, [&](Reply r) {
      ++answers;
      answer = std::move(r);
    });
    require(answers == 1, "not exactly one reply for " + std::string(name));
    const Reply& reply = *answer;
    serialise_like_the_shell(calls, reply);
    check_call(name, reply, before, effects);
  }
  check_and_clear_sandbox();
  return 0;
}
