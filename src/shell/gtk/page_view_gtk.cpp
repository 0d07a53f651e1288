#include "shell/gtk/page_view_gtk.h"

#include <malloc.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "bridge/wire.h"
#include "shell/gtk/capture_devices_gtk.h"
#include "shell/page_policy.h"
#include "shell/reload_budget.h"

namespace onvela::gtk {
namespace {

std::string read_text(const char* path) {
  gchar* text = nullptr;
  if (!g_file_get_contents(path, &text, nullptr, nullptr)) return {};
  std::string out(text);
  g_free(text);
  return out;
}

PageEnv linux_page_env() {
  std::string os = os_release_name(read_text("/etc/os-release"));
  if (os.empty()) os = os_release_name(read_text("/usr/lib/os-release"));
  if (os.empty()) os = "Linux";
  const char* current = g_getenv("XDG_CURRENT_DESKTOP");
  GdkDisplay* display = gdk_display_get_default();
  const std::string_view type = display ? G_OBJECT_TYPE_NAME(display) : "";
  const char* session = type == "GdkWaylandDisplay" ? "Wayland"
                        : type == "GdkX11Display"   ? "X11"
                                                    : "";
  return PageEnv{os, desktop_words(current ? current : "", session)};
}

// Installed before any page script: the portable wire client over the reply-capable handler,
// whose promise carries each call's reply. Both directions travel as JSON text: the page's engine
// writes and reads it, so the host's side never builds script values beyond one string each way.
std::string page_bridge_script() {
  return bridge_script(
             "((h) => (text) => h.postMessage(text))(window.webkit.messageHandlers.onvela)") +
         page_env_script(linux_page_env());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* files = static_cast<std::span<const EmbeddedFile>*>(data);
  Result<Asset> asset = Error{"not found"};
  if (is_own_origin(webkit_uri_scheme_request_get_uri(request), kOrigin)) {
    asset = read_embedded(*files, webkit_uri_scheme_request_get_path(request));
  }
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string mime(asset.value().mime);
  const gsize size = asset.value().body.size();
  GBytes* bytes = g_bytes_new(asset.value().body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The page may never leave the app's own origin, and it opens no windows of its own.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* target = webkit_navigation_action_get_request(action);
    if (is_own_origin(webkit_uri_request_get_uri(target), kOrigin)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Camera, microphone and device labels for the app's own page only; everything else is refused.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  PagePermission kind = PagePermission::other;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    kind = webkit_user_media_permission_is_for_video_device(
               WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))
               ? PagePermission::camera
               : PagePermission::microphone;
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    kind = PagePermission::device_info;
  }
  const char* uri = webkit_web_view_get_uri(view);
  if (permission_allowed(kind, uri != nullptr ? uri : "", kOrigin)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// Serving the page and answering its first calls leaves freed memory on the heap. The host lives
// for the whole session, so once the page has settled that memory goes back to the system.
void trim_heap_soon() {
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, 2,
      [](gpointer) {
        malloc_trim(0);
        return gboolean(G_SOURCE_REMOVE);
      },
      nullptr, nullptr);
}

// What brings the page back when its web process ends: a media pipeline fault can take the
// process down, and the popover would stay blank for the rest of the session. A process that
// hangs instead (a media pipeline blocked on a sound server that went away) is ended by the
// watchdog below and brought back the same way.
struct PageRecovery {
  std::string uri;
  ReloadBudget budget = page_reload_budget();
  WebKitWebView* view = nullptr;
  std::function<bool()> window_shown;
  // Why the host ended the process to load the page again; null while it has not.
  const char* renewed_for = nullptr;
  // The page has loaded in its current process: it can answer a ping.
  bool loaded = false;
  // A page is loading or loaded in a process (none while the page rests).
  bool has_process = false;
  // A renewal asked for while the page was still loading, for once it has loaded.
  const char* renew_once_loaded = nullptr;
  guint tick = 0;
  guint64 ping = 0;      // the latest ping's number
  gint64 ping_sent = 0;  // monotonic µs of the unanswered ping; 0 when answered
};

constexpr const char* kRecoveryKey = "onvela-page-recovery";
constexpr guint kWatchEveryMs = 500;
constexpr gint64 kAnswerWithinUs = 5 * G_USEC_PER_SEC;

PageRecovery* recovery_of(GtkWidget* view) {
  return static_cast<PageRecovery*>(g_object_get_data(G_OBJECT(view), kRecoveryKey));
}

void stop_watching(PageRecovery* recovery) {
  if (recovery->tick != 0) g_source_remove(recovery->tick);
  recovery->tick = 0;
  recovery->ping_sent = 0;
}

void renew_process(PageRecovery* recovery, const char* why) {
  stop_watching(recovery);
  recovery->renewed_for = why;
  recovery->loaded = false;
  webkit_web_view_terminate_web_process(recovery->view);
}

void on_ping_answered(GObject* source, GAsyncResult* result, gpointer number) {
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value != nullptr) g_object_unref(value);
  PageRecovery* recovery = recovery_of(GTK_WIDGET(source));
  if (recovery != nullptr && recovery->ping == GPOINTER_TO_SIZE(number)) recovery->ping_sent = 0;
}

// Twice a second while the window is shown: a ping left unanswered for 5 s ends the process.
gboolean watch_step(gpointer data) {
  auto* recovery = static_cast<PageRecovery*>(data);
  if (!recovery->window_shown || !recovery->window_shown()) {
    recovery->tick = 0;
    recovery->ping_sent = 0;
    return G_SOURCE_REMOVE;
  }
  const gint64 now = g_get_monotonic_time();
  if (recovery->ping_sent != 0) {
    if (now - recovery->ping_sent < kAnswerWithinUs) return G_SOURCE_CONTINUE;
    recovery->tick = 0;
    renew_process(recovery, "it stopped answering for 5 s while the window was shown");
    return G_SOURCE_REMOVE;
  }
  if (!recovery->loaded) return G_SOURCE_CONTINUE;
  recovery->ping_sent = now;
  webkit_web_view_evaluate_javascript(recovery->view, "0", -1, nullptr, nullptr, nullptr,
                                      on_ping_answered, GSIZE_TO_POINTER(++recovery->ping));
  return G_SOURCE_CONTINUE;
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "ended by the host";
  }
  return "unknown reason";
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* recovery = static_cast<PageRecovery*>(data);
  recovery->has_process = true;
  recovery->loaded = event == WEBKIT_LOAD_FINISHED;
  if (recovery->loaded && recovery->renew_once_loaded != nullptr) {
    renew_process(recovery, std::exchange(recovery->renew_once_loaded, nullptr));
  }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* recovery = static_cast<PageRecovery*>(data);
  recovery->loaded = false;
  recovery->has_process = false;
  recovery->renew_once_loaded = nullptr;  // the page comes back in a fresh process anyway
  stop_watching(recovery);
  const char* renewed_for = std::exchange(recovery->renewed_for, nullptr);
  // The host ended it on the way out, or to let the page rest.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && renewed_for == nullptr) return;
  const std::string why = renewed_for != nullptr ? renewed_for : termination_reason(reason);
  if (!recovery->budget.take(ReloadBudget::Clock::now())) {
    const auto window =
        std::chrono::duration_cast<std::chrono::seconds>(recovery->budget.window()).count();
    std::fprintf(stderr,
                 "onvela: the page's web process ended (%s) after %d reloads within %lld s; "
                 "the page is not reloaded again\n",
                 why.c_str(), recovery->budget.max_reloads(), static_cast<long long>(window));
    return;
  }
  std::fprintf(stderr, "onvela: the page's web process ended (%s); reloading the page\n",
               why.c_str());
  webkit_web_view_load_uri(view, recovery->uri.c_str());
  if (recovery->window_shown && recovery->window_shown()) watch_page_shown(GTK_WIDGET(view));
}

constexpr const char* kOffstageScript = "window.__onvela_offstage = true;";
constexpr const char* kOffstageKey = "onvela-offstage-script";

struct BridgeContext {
  const CommandHandler* handler;
  WebKitWebView* view;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  const auto* ctx = static_cast<const BridgeContext*>(data);
  // The client sends JSON text; anything else is read as the value it is.
  char* text =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  const std::string message = text != nullptr ? text : "";
  g_free(text);
  const char* uri = webkit_web_view_get_uri(ctx->view);
  handle_page_message(message, uri != nullptr ? uri : "", kOrigin, ctx->handler,
                      [reply, value](const Json& id) -> CommandReply {
                        // The reply may come later (the hotkey's system may take its time); it
                        // keeps the message alive.
                        webkit_script_message_reply_ref(reply);
                        JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
                        return [reply, js, id](const Result<nlohmann::json>& answer) {
                          const std::string out = reply_text(id, answer);
                          JSCValue* result = jsc_value_new_string(js, out.c_str());
                          webkit_script_message_reply_return_value(reply, result);
                          g_object_unref(result);
                          g_object_unref(js);
                          webkit_script_message_reply_unref(reply);
                        };
                      });
  return TRUE;
}

void enable_feature(WebKitSettings* settings, std::string_view id, bool on) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (id == webkit_feature_get_identifier(feature)) {
      webkit_settings_set_feature_enabled(settings, feature, on);
    }
  }
  webkit_feature_list_unref(features);
}

WebKitSettings* page_settings() {
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_media_stream(s, TRUE);
  webkit_settings_set_enable_mediasource(s, TRUE);
  webkit_settings_set_enable_webaudio(s, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  // A small, mostly still popover paints well in software. GL compositing would keep its buffers
  // in the web process while shown, and on machines without a GPU it costs more CPU.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page starts hidden and must still reach the camera.
  enable_feature(s, "GetUserMediaRequiresFocus", false);
  // Outputs stay unlisted: this engine can list them (with speakers exposed even without a related
  // microphone) and setSinkId resolves, but media still plays on the default output. A picker that
  // changes nothing would mislead, so the page shows the system default output.
  enable_feature(s, "ExposeSpeakers", false);
  enable_feature(s, "PerElementSpeakerSelection", false);
  choose_capture_devices(s);
  return s;
}

void add_offstage_script(WebKitUserContentManager* content) {
  WebKitUserScript* offstage =
      webkit_user_script_new(kOffstageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, offstage);
  g_object_set_data_full(G_OBJECT(content), kOffstageKey, offstage, [](gpointer p) {
    webkit_user_script_unref(static_cast<WebKitUserScript*>(p));
  });
}

// The bridge script and its reply-capable handler; the context gets its view once that exists.
WebKitUserContentManager* bridged_content(const CommandHandler* handler, BridgeContext** ctx_out) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string source = page_bridge_script();
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "onvela",
                                                                         nullptr);
  add_offstage_script(content);
  auto* ctx = new BridgeContext{handler, nullptr};
  g_signal_connect_data(
      content, "script-message-with-reply-received::onvela", G_CALLBACK(on_script_message), ctx,
      [](gpointer p, GClosure*) { delete static_cast<BridgeContext*>(p); }, GConnectFlags(0));
  *ctx_out = ctx;
  return content;
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files) {
  auto* table = new std::span<const EmbeddedFile>(files);
  webkit_web_context_register_uri_scheme(context, kScheme, serve, table, [](gpointer p) {
    delete static_cast<std::span<const EmbeddedFile>*>(p);
  });
  // getUserMedia needs a secure context; the page's own fetches are same-origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

GtkWidget* create_page_view(WebKitWebContext* context, const CommandHandler* handler,
                            std::string_view page) {
  BridgeContext* ctx = nullptr;
  WebKitUserContentManager* content = bridged_content(handler, &ctx);
  WebKitSettings* settings = page_settings();
  // The page plays sound without a click first: the test tone, the voice test's play-back, and an
  // audio context that must run for the room's level to be measured. The engine's default lets
  // only silent media start by itself.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "settings", settings, "user-content-manager", content,
                                              "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
  ctx->view = view;
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  on_next_load(widget, trim_heap_soon);
  // No browser context menu (Back, Reload, Inspect): the page is the whole interface.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) { return gboolean(TRUE); }),
                   nullptr);
  const std::string uri = page_address(kOrigin, page);
  auto* recovery = new PageRecovery;
  recovery->uri = uri;
  recovery->view = view;
  g_object_set_data_full(G_OBJECT(view), kRecoveryKey, recovery, [](gpointer p) {
    auto* r = static_cast<PageRecovery*>(p);
    stop_watching(r);
    delete r;
  });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), recovery);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), recovery);
  webkit_web_view_load_uri(view, uri.c_str());
  return widget;
}

void begin_offstage(GtkWidget* view) {
  WebKitWebView* web = WEBKIT_WEB_VIEW(view);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web);
  if (g_object_get_data(G_OBJECT(content), kOffstageKey) == nullptr) add_offstage_script(content);
  // Sent before the view moves onstage, so the page reads it before it hears it is visible.
  webkit_web_view_evaluate_javascript(web, kOffstageScript, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void end_offstage(GtkWidget* view, bool window_shown) {
  WebKitWebView* web = WEBKIT_WEB_VIEW(view);
  GObject* content = G_OBJECT(webkit_web_view_get_user_content_manager(web));
  auto* script = static_cast<WebKitUserScript*>(g_object_get_data(content, kOffstageKey));
  if (script == nullptr) return;
  webkit_user_content_manager_remove_script(WEBKIT_USER_CONTENT_MANAGER(content), script);
  g_object_set_data(content, kOffstageKey, nullptr);
  // Sent before the view leaves its stage, so the page reads it before it hears it is hidden. A
  // view going into a shown window stays visible to the engine, which then says nothing.
  const char* clear = window_shown ? "window.__onvela_offstage = false;"
                                     "document.dispatchEvent(new Event('visibilitychange'));"
                                   : "window.__onvela_offstage = false;";
  webkit_web_view_evaluate_javascript(web, clear, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_next_load(GtkWidget* view, std::function<void()> then) {
  using Then = std::function<void()>;
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        Then done = std::move(*static_cast<Then*>(data));
        g_signal_handlers_disconnect_by_data(v, data);  // frees data
        if (done) done();
      }),
      new Then(std::move(then)), [](gpointer p, GClosure*) { delete static_cast<Then*>(p); },
      GConnectFlags(0));
}

void end_page_process(GtkWidget* view) {
  if (view != nullptr) webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
}

void reload_page(GtkWidget* view) { webkit_web_view_reload(WEBKIT_WEB_VIEW(view)); }

void watch_page(GtkWidget* view, std::function<bool()> window_shown) {
  if (PageRecovery* recovery = recovery_of(view)) recovery->window_shown = std::move(window_shown);
}

void renew_page_process(GtkWidget* view, const char* why) {
  PageRecovery* recovery = recovery_of(view);
  // A page at rest has no process to renew: it comes back in a fresh one anyway. One still
  // loading may have a process that started before whatever the renewal is for.
  if (recovery == nullptr || !recovery->has_process) return;
  if (recovery->loaded) return renew_process(recovery, why);
  recovery->renew_once_loaded = why;
}

void watch_page_shown(GtkWidget* view) {
  PageRecovery* recovery = recovery_of(view);
  if (recovery == nullptr || !recovery->window_shown) return;
  // A process the engine already found unresponsive would show a frozen window for 5 s more.
  if (recovery->loaded && !webkit_web_view_get_is_web_process_responsive(recovery->view)) {
    return renew_process(recovery, "it was not answering when the window was asked to show");
  }
  if (recovery->tick == 0) recovery->tick = g_timeout_add(kWatchEveryMs, watch_step, recovery);
}

void send_host_event(GtkWidget* view, std::string_view event, const nlohmann::json& payload) {
  if (view == nullptr || !is_valid_event_name(event)) return;
  const std::string script = event_script(event, payload);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace onvela::gtk
