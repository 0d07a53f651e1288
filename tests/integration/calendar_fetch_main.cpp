// Asks the real bridge for fetch_calendar with the real fetch (calendar_fetch.sh reads the answer).
//   onvela_calendar_fetch ADDRESS [DEADLINE_MS]
// DEADLINE_MS shortens the whole exchange's cap so that a slow server's case need not take the
// product's full time; without it the product's limits apply.
#include <cstdlib>

#include "integration/one_command.h"

int main(int argc, char** argv) {
  using namespace onvela::testing;
  if (argc < 2) return 2;
  onvela::ProbeSet probes;
  if (argc > 2) {
    const std::chrono::milliseconds cap(std::atoll(argv[2]));
    probes.fetch_calendar = [cap](const std::string& address) {
      const auto getter = onvela::probes::system_https_getter();
      return onvela::probes::fetch_calendar(*getter, address, {.deadline = cap});
    };
  }
  return run_one_command("fetch_calendar", onvela::Json{{"url", argv[1]}}, std::move(probes),
                         ErrorReply::kAnswer);
}
