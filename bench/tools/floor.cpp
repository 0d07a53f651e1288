// The floor of this architecture: a bare GTK 3 + WebKitGTK window whose page comes from a custom
// scheme and talks back over a reply-capable script message handler. Nothing else.
//   floor show            the page's first script asks the host to show the window
//   floor hidden          the page loads; the window stays hidden
//   floor bridge SCRIPT   hidden, the page runs SCRIPT (the bridge timing) and reports; the
//                         report is printed on stdout and the program ends
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

GtkWidget* window = nullptr;
std::string page;

// The same calling shape the bench's timing script uses with the real host.
// The first script: it shows the window, as the product's page does once its settings are in.
constexpr const char* kShow = R"JS(<script>
window.webkit.messageHandlers.floor.postMessage({ show: true, navigation: performance.timeOrigin,
  firstScript: performance.timeOrigin + performance.now() });
</script>)JS";

constexpr const char* kHelpers = R"JS(<script>
const floorPost = (m) => window.webkit.messageHandlers.floor.postMessage(m);
window.benchCall = (cmd, args) => floorPost({ cmd, args });
window.benchReport = (report) => floorPost({ report });
</script>)JS";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(page.data(), page.size(), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(stream);
}

// The page's own start-up marks (wall clock, ms), for the bench's start-up breakdown.
void print_marks(JSCValue* value) {
  for (const char* mark : {"navigation", "firstScript"}) {
    JSCValue* v = jsc_value_object_get_property(value, mark);
    std::printf("%s_epoch_ms %.3f\n", mark, jsc_value_to_double(v));
    g_object_unref(v);
  }
  std::fflush(stdout);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "show")) {
    print_marks(value);
    gtk_widget_show(window);
  } else if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "report")) {
    JSCValue* report = jsc_value_object_get_property(value, "report");
    char* json = jsc_value_to_json(report, 0);
    std::printf("%s\n", json != nullptr ? json : "null");
    std::fflush(stdout);
    g_free(json);
    g_object_unref(report);
    gtk_main_quit();
  }
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

bool build_page(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  page = "<!doctype html><html><head><meta charset=utf-8><title>Floor</title></head><body>";
  if (mode == "show") {
    page += kShow;
  } else if (mode == "bridge" && argc > 2) {
    gchar* script = nullptr;
    if (!g_file_get_contents(argv[2], &script, nullptr, nullptr)) return false;
    page += kHelpers;  // hidden, like the onboarded host's page while the bench times it
    page += std::string("<script>") + script + "</script>";
    g_free(script);
  } else if (mode != "hidden") {
    return false;
  }
  page += "</body></html>";
  return true;
}

gboolean on_stop(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!build_page(argc, argv)) {
    std::fprintf(stderr, "usage: floor show|hidden|bridge SCRIPT\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "floor");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message),
                   nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 660);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_main_quit), nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_stop, nullptr);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://app/index.html");
  gtk_main();
  return 0;
}
