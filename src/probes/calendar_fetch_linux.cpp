// One GET of a calendar address through libsoup 3 (which the web engine loads already): a session
// of its own in a main context of its own on the calling thread, the system's trust for TLS, no
// automatic redirects, and a watch that cancels the exchange at its deadline.
#include <libsoup/soup.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "probes/calendar_fetch.h"

namespace onvela::probes {
namespace {

using Clock = std::chrono::steady_clock;

// Cancels `cancellable` once `deadline` passes, unless the exchange ended first.
class DeadlineWatch {
 public:
  DeadlineWatch(GCancellable* cancellable, Clock::time_point deadline)
      : thread_([this, cancellable, deadline] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_until(lock, deadline, [this] { return over_; })) {
            fired_ = true;
            g_cancellable_cancel(cancellable);
          }
        }) {}
  ~DeadlineWatch() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;

  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool over_ = false;
  bool fired_ = false;
  std::thread thread_;  // last: it uses the members above
};

// The session's I/O runs on this context, never on the UI thread's.
class OwnContext {
 public:
  OwnContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~OwnContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  OwnContext(const OwnContext&) = delete;
  OwnContext& operator=(const OwnContext&) = delete;

 private:
  GMainContext* context_;
};

template <class T>
struct Unref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref<T>>;

HttpExchange::Outcome failure(DeadlineWatch& watch) {
  return watch.fired() ? HttpExchange::Outcome::kTimedOut : HttpExchange::Outcome::kUnreachable;
}

// Reads at most max_bytes + 1 bytes, so that one byte too many is seen and no more is read.
HttpExchange::Outcome read_body(GInputStream* stream, GCancellable* cancellable,
                                std::size_t max_bytes, DeadlineWatch& watch, std::string& body) {
  char buffer[64 * 1024];
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, cancellable, &error);
    if (n < 0) {
      g_error_free(error);
      return failure(watch);
    }
    if (n == 0) return HttpExchange::Outcome::kAnswered;
    if (body.size() + static_cast<std::size_t>(n) > max_bytes)
      return HttpExchange::Outcome::kTooLarge;
    body.append(buffer, static_cast<std::size_t>(n));
  }
}

class SoupGetter final : public HttpsGetter {
 public:
  HttpExchange get(const std::string& address, Clock::time_point deadline,
                   std::size_t max_bytes) override {
    HttpExchange out;
    OwnContext context;
    Owned<SoupSession> session(soup_session_new_with_options("user-agent", "Onvela", nullptr));
    Owned<SoupMessage> message(soup_message_new("GET", address.c_str()));
    if (!message) return out;  // an address libsoup cannot parse reaches no server
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    Owned<GCancellable> cancellable(g_cancellable_new());
    DeadlineWatch watch(cancellable.get(), deadline);

    GError* error = nullptr;
    Owned<GInputStream> stream(
        soup_session_send(session.get(), message.get(), cancellable.get(), &error));
    if (!stream) {
      g_error_free(error);
      out.outcome = failure(watch);
      return out;
    }
    out.status = static_cast<int>(soup_message_get_status(message.get()));
    SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
    if (const char* location = soup_message_headers_get_one(headers, "Location"))
      out.location = location;
    out.outcome = HttpExchange::Outcome::kAnswered;
    if (out.status >= 200 && out.status < 300) {
      const bool sized = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH;
      if (sized && soup_message_headers_get_content_length(headers) > goffset(max_bytes)) {
        out.outcome = HttpExchange::Outcome::kTooLarge;
      } else {
        out.outcome = read_body(stream.get(), cancellable.get(), max_bytes, watch, out.body);
      }
    }
    // Closing reads what is left of the body: cancelled, it ends at once and the connection goes.
    g_cancellable_cancel(cancellable.get());
    g_input_stream_close(stream.get(), cancellable.get(), nullptr);
    return out;
  }
};

}  // namespace

std::unique_ptr<HttpsGetter> system_https_getter() { return std::make_unique<SoupGetter>(); }

}  // namespace onvela::probes
