#pragma once
// Application identity and the MainWindow record.
#include <string_view>

namespace onvela {

struct AppIdentity {
  std::string_view name;
  std::string_view version;
  std::string_view id;
};

inline constexpr AppIdentity kIdentity{"Onvela", "1.0.2", "app.onvela.app"};

// The only window: created hidden at start-up and kept for the whole process life.
struct WindowConfig {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool visible;
  bool decorated;
  bool transparent;
  bool always_on_top;
  bool skip_taskbar;
  bool resizable;
};

inline constexpr WindowConfig kMainWindow{"main", "index.html", "Onvela", 420,  660,  380, 520,
                                          false,  false,        true,     true, true, true};

}  // namespace onvela
