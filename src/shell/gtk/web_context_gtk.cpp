#include "shell/gtk/web_context_gtk.h"

#include <cstdio>
#include <string>

#include "shell/gtk/device_salt_gtk.h"
#include "shell/gtk/page_view_gtk.h"

namespace onvela::gtk {
namespace fs = std::filesystem;
namespace {

// The engine's identifier of the page's origin (scheme, host, no port), as its salt files name it.
std::string page_origin_id() { return std::string(kScheme) + "_app_0"; }

// Where the engine's default context kept its data before the app gave it folders of its own:
// salts found there keep the deviceIds users stored then.
fs::path former_salt_dir() {
  return device_salt_dir(fs::path(g_get_user_data_dir()) / g_get_prgname());
}

}  // namespace

WebKitWebContext* create_web_context(const WebDataDirs& dirs) {
  const fs::path former[] = {former_salt_dir()};
  const Result<std::string> salt =
      keep_device_salt(device_salt_dir(dirs.data), page_origin_id(), former);
  if (!salt) {
    std::fprintf(stderr, "onvela: device ids may change at the next start: %s\n",
                 salt.error().c_str());
  }
  // The strict-transport list stays in memory (an empty folder): the page only ever asks for
  // https addresses, and a database for the list costs the network process memory.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", dirs.data.c_str(), "base-cache-directory", dirs.cache.c_str(),
      "hsts-cache-directory", "", nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace onvela::gtk
