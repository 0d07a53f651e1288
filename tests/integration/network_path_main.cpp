// Asks the real bridge for network_path, with the real probes (network_path.sh reads the answer).
#include "integration/one_command.h"

int main() {
  using namespace onvela::testing;
  return run_one_command("network_path", onvela::Json::object(), {}, ErrorReply::kFailure);
}
