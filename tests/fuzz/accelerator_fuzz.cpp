// Fuzzes the Accelerator grammar and set_global_shortcut over a fake hotkey facility. Properties:
// letter case and padding around the text never change the outcome, a parsed hotkey always has a
// key, and set_global_shortcut removes every registration first and leaves none after a failure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "hotkey/accelerator.h"

namespace onvela {
namespace {

void require(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "accelerator_fuzz invariant broken: %s for \"%.*s\"\n", what,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

std::string ascii_case(std::string_view text, bool up) {
  std::string out(text);
  for (char& c : out) {
    if (up && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!up && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool same_outcome(const Result<Accelerator>& a, const Result<Accelerator>& b) {
  return a.ok() == b.ok() && (!a.ok() || a.value() == b.value());
}

// Counts what set_global_shortcut asks of the system; refuses when told to.
class FakeHotkeys final : public HotkeyPort {
 public:
  bool refuse = false;
  int unregistered = 0;
  bool active = false;
  void unregister_all() override {
    ++unregistered;
    active = false;
  }
  void register_hotkey(const Accelerator& accelerator, std::string_view,
                       std::function<void(Status)> done) override {
    if (refuse) return done(Error{"taken"});
    active = !accelerator.keysym.empty();
    done(ok_status());
  }
};

void check_set_global_shortcut(std::string_view text, bool refuse) {
  FakeHotkeys port;
  port.refuse = refuse;
  port.active = true;  // a hotkey from an earlier call
  std::optional<Status> answer;
  int answers = 0;
  set_global_shortcut(port, std::string(text), [&](Status s) {
    ++answers;
    answer = std::move(s);
  });
  require(answers == 1, "not exactly one answer", text);
  const Status status = *answer;
  require(port.unregistered == 1, "earlier registrations were not removed once", text);
  if (!status)
    require(!port.active && !status.error().empty(), "a failed call left a hotkey", text);
  const bool wanted = !is_blank(text) && parse_accelerator(text).ok();
  require(status.ok() == (!is_blank(text) ? wanted && !refuse : true), "wrong outcome", text);
  require(port.active == (wanted && !refuse), "registration does not match the request", text);
}

}  // namespace
}  // namespace onvela

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace onvela;
  if (size == 0) return 0;
  const bool refuse = data[0] & 1;  // the first byte picks whether the system refuses the grab
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Result<Accelerator> parsed = parse_accelerator(text);
  if (parsed) {
    require(!parsed.value().keysym.empty(), "parsed without a key", text);
    const std::string x11 = x11_accelerator(parsed.value());
    require(x11.ends_with(parsed.value().keysym), "X11 spelling lost the key", text);
  } else {
    require(!parsed.error().empty(), "empty error text", text);
  }
  require(same_outcome(parsed, parse_accelerator(ascii_case(text, true))), "upper case differs",
          text);
  require(same_outcome(parsed, parse_accelerator(ascii_case(text, false))), "lower case differs",
          text);
  if (!is_blank(text)) {
    const std::string padded = " \t" + std::string(text) + " ";
    require(same_outcome(parsed, parse_accelerator(padded)), "padding changed the outcome", text);
  }
  check_set_global_shortcut(text, refuse);
  return 0;
}
