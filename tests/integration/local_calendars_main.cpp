// Runs this computer's calendar reader in a GLib main loop and prints each of its reports as a
// JSON line ({"ms", "calendars", "meetings"}; ms since the start), until SIGTERM or SIGINT.
#include <glib-unix.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "meetings/local_calendars.h"

int main() {
  using onvela::meetings::Meeting;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const auto start = std::chrono::steady_clock::now();
  {
    auto reader =
        onvela::meetings::start_local_calendars([&](int calendars, std::vector<Meeting> meetings) {
          nlohmann::json list = nlohmann::json::array();
          for (const Meeting& m : meetings)
            list.push_back({{"id", m.id},
                            {"title", m.title},
                            {"start", m.start_ms},
                            {"end", m.end_ms},
                            {"link", m.link}});
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
          nlohmann::json line = {{"ms", ms}, {"calendars", calendars}, {"meetings", list}};
          std::printf("%s\n", line.dump().c_str());
          std::fflush(stdout);
        });
    if (!reader) {
      std::printf("no reader\n");
      return 1;
    }
    for (int signal : {SIGTERM, SIGINT})
      g_unix_signal_add(
          signal,
          [](gpointer l) {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop);
    g_main_loop_run(loop);
  }
  g_main_loop_unref(loop);
  return 0;
}
