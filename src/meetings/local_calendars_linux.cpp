// This computer's calendars as Evolution Data Server keeps them (GNOME Calendar, Evolution, Online
// Accounts): every enabled calendar, a live view of each over the coming day, the occurrences
// expanded by the server and read off the UI thread.
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "meetings/calendar_read_linux.h"
#include "meetings/ecal_library_linux.h"
#include "meetings/local_calendars.h"

namespace onvela::meetings {
namespace {

// The window moves: each calendar gets a fresh view (and is read again) this often.
constexpr guint kRenewSeconds = 15 * 60;
// Changes come in bursts (an edit is a remove and an add); one read after the last of them.
constexpr guint kSettleMs = 150;
// A calendar whose server does not answer holds up the first report no longer than this.
constexpr guint kPatienceSeconds = 10;
constexpr const char* kCalendarExtension = "Calendar";  // E_SOURCE_EXTENSION_CALENDAR

int64_t now_seconds() { return g_get_real_time() / G_USEC_PER_SEC; }

class Reader;

// One enabled calendar. The settle timer and the view's signal handlers hold its bare address, so
// it must not move and must go through Reader::drop, which takes them away first.
struct Calendar {
  Calendar(Reader* r, std::string id) : reader(r), uid(std::move(id)) {}
  Reader* reader;
  std::string uid;
  ECalClient* client = nullptr;
  ECalClientView* view = nullptr;
  std::vector<gulong> view_handlers;
  // Id of the waiting settle timer, 0 when there is none.
  guint settle = 0;
  unsigned reads = 0;  // the latest read's number: an older answer is dropped
  // True after the first answer, even a failed one; until then the calendar is not counted.
  bool read = false;
  // What the last successful read found; a failed read leaves it as it was.
  std::vector<Meeting> meetings;
};

// An answer's way back: it finds the reader only if it is still running.
struct Ticket {
  explicit Ticket(std::weak_ptr<Reader> r, std::string id = {}, GObject* o = nullptr,
                  unsigned n = 0)
      : reader(std::move(r)), uid(std::move(id)), object(o), read(n) {}
  ~Ticket() {
    if (object != nullptr) g_object_unref(object);
  }
  // A copy would release object twice.
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  std::weak_ptr<Reader> reader;
  std::string uid;
  GObject* object;  // the client a view was asked of, referenced
  unsigned read;    // the read's number
};

// Must be owned by a shared_ptr. Asynchronous answers hold a Ticket with a weak reference and may
// outlive the reader; timers and signal handlers hold a bare pointer, so stop() has to remove them
// before the reader goes. Only read_calendar runs in another thread, and it works on its own
// CalendarRead.
class Reader : public std::enable_shared_from_this<Reader> {
 public:
  Reader(const EcalLibrary& lib, LocalChanged changed) : lib_(lib), changed_(std::move(changed)) {}

  // Not part of the constructor: weak_from_this() is empty until a shared_ptr owns the reader, and
  // each ticket would then find no reader.
  void start() {
    lib_.source_registry_new(cancellable_, &Reader::registry_ready, new Ticket(weak_from_this()));
    renew_ = g_timeout_add_seconds(kRenewSeconds, &Reader::renew, this);
  }

  void stop() {
    // Operations under way still call back after this; their tickets then find no reader, or no
    // calendar, and only clean up.
    g_cancellable_cancel(cancellable_);
    for (guint* source : {&renew_, &patience_}) {
      if (*source != 0) g_source_remove(*source);
      *source = 0;
    }
    while (!calendars_.empty()) drop(calendars_.begin()->first);
    if (registry_ != nullptr) {
      for (gulong h : registry_handlers_) g_signal_handler_disconnect(registry_, h);
      g_object_unref(registry_);
      registry_ = nullptr;
    }
  }

  ~Reader() { g_object_unref(cancellable_); }

 private:
  static void registry_ready(GObject*, GAsyncResult* result, gpointer data) {
    // Owned from here on, so the ticket is freed on every return path.
    std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
    const auto self = ticket->reader.lock();
    GError* error = nullptr;
    // Taken from ecal_library, not lib_, because the reader may be gone while the result must
    // still be finished. It is not null: a Reader is made only once the library has opened.
    const EcalLibrary& l = *ecal_library(nullptr);
    ESourceRegistry* registry = l.source_registry_new_finish(result, &error);
    if (!self) {
      if (registry != nullptr) g_object_unref(registry);
      g_clear_error(&error);
      return;
    }
    if (registry == nullptr) {
      std::fprintf(stderr, "onvela: no calendars of this computer are read: %s\n",
                   error != nullptr ? error->message : "no calendar server");
      g_clear_error(&error);
      // A failed registry counts as known with no calendars, so report() tells the host 0 instead
      // of staying silent.
      self->registry_known_ = true;
      self->report();
      return;
    }
    self->registry_ = registry;
    self->registry_known_ = true;
    // Set before the calendars are added, since report() waits for unread ones only while
    // patience_ is not 0.
    self->patience_ = g_timeout_add_seconds(kPatienceSeconds, &Reader::patience_over, self.get());
    for (const char* signal : {"source-added", "source-enabled"})
      self->registry_handlers_.push_back(
          g_signal_connect(registry, signal, G_CALLBACK(&Reader::source_came), self.get()));
    for (const char* signal : {"source-removed", "source-disabled"})
      self->registry_handlers_.push_back(
          g_signal_connect(registry, signal, G_CALLBACK(&Reader::source_went), self.get()));
    GList* sources = l.source_registry_list_enabled(registry, kCalendarExtension);
    for (GList* s = sources; s != nullptr; s = s->next) self->add(static_cast<ESource*>(s->data));
    // Without the server running, the registry comes up empty rather than failing.
    if (sources == nullptr)
      std::fprintf(stderr, "onvela: this computer has no calendars to read\n");
    g_list_free_full(sources, g_object_unref);
    // With no calendars this reports 0 at once; otherwise report() returns at the first unread
    // calendar and read_done or patience_over calls it again.
    self->report();
  }

  static gboolean patience_over(gpointer data) {
    auto* self = static_cast<Reader*>(data);
    // Cleared before report(), which would otherwise go on waiting; it also keeps stop() from
    // removing a source that has ended.
    self->patience_ = 0;
    self->report();
    return G_SOURCE_REMOVE;
  }

  static void source_came(ESourceRegistry*, ESource* source, gpointer data) {
    static_cast<Reader*>(data)->add(source);
  }

  static void source_went(ESourceRegistry*, ESource* source, gpointer data) {
    auto* self = static_cast<Reader*>(data);
    const char* uid = self->lib_.source_get_uid(source);
    // A source that was never added, or has already been dropped, changes nothing and needs no
    // report.
    if (uid == nullptr || self->calendars_.count(uid) == 0) return;
    self->drop(uid);
    self->report();
  }

  void add(ESource* source) {
    const char* uid = lib_.source_get_uid(source);
    if (uid == nullptr || calendars_.count(uid) != 0) return;
    if (!lib_.source_has_extension(source, kCalendarExtension) ||
        !lib_.source_registry_check_enabled(registry_, source))
      return;
    // The entry stands before the connection is made, so the first report waits for it and a
    // second signal for the same source is refused above.
    calendars_.emplace(uid, std::make_unique<Calendar>(this, uid));
    // Not waiting for a remote calendar to come on line: its view reports what it brings later.
    lib_.cal_client_connect(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                            cancellable_, &Reader::connected, new Ticket(weak_from_this(), uid));
  }

  static void connected(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
    const auto self = ticket->reader.lock();
    GError* error = nullptr;
    EClient* client = ecal_library(nullptr)->cal_client_connect_finish(result, &error);
    // Null if the calendar was dropped while it was connecting; the client that came is then
    // released here, as no one else owns it.
    Calendar* cal = self ? self->find(ticket->uid) : nullptr;
    if (cal == nullptr) {
      if (client != nullptr) g_object_unref(client);
      g_clear_error(&error);
      return;
    }
    if (client == nullptr) {
      std::fprintf(stderr, "onvela: the calendar %s cannot be opened: %s\n", ticket->uid.c_str(),
                   error != nullptr ? error->message : "no reason given");
      g_clear_error(&error);
      // Dropped rather than left unread, so it no longer holds up the first report and is not
      // counted.
      self->drop(ticket->uid);
      self->report();
      return;
    }
    // The calendar takes over the reference; drop() releases it.
    cal->client = reinterpret_cast<ECalClient*>(client);
    self->open_view(*cal);
  }

  // A view over the window from now: live changes, and a read right away.
  void open_view(Calendar& cal) {
    // The ticket holds its own reference to the client: view_ready needs it to finish the call
    // even if the calendar has been dropped meanwhile.
    lib_.cal_client_get_view(
        cal.client, window_query(now_seconds()).c_str(), cancellable_, &Reader::view_ready,
        new Ticket(weak_from_this(), cal.uid, G_OBJECT(g_object_ref(cal.client))));
  }

  static void view_ready(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
    const auto self = ticket->reader.lock();
    const EcalLibrary& l = *ecal_library(nullptr);
    ECalClientView* view = nullptr;
    GError* error = nullptr;
    l.cal_client_get_view_finish(reinterpret_cast<ECalClient*>(ticket->object), result, &view,
                                 &error);
    Calendar* cal = self ? self->find(ticket->uid) : nullptr;
    // A calendar dropped and added again has the same uid but another client, so an answer for the
    // old one is discarded. The ticket's reference keeps the old address from being used again,
    // which makes comparing pointers enough.
    if (cal == nullptr || G_OBJECT(cal->client) != ticket->object) {
      if (view != nullptr) g_object_unref(view);
      g_clear_error(&error);
      return;
    }
    if (view == nullptr) {
      std::fprintf(stderr, "onvela: the calendar %s is read without following it: %s\n",
                   ticket->uid.c_str(), error != nullptr ? error->message : "no view");
      // An earlier view, if there is one, stays in place; the next renewal asks again.
      g_clear_error(&error);
    } else {
      // The old view goes only once its successor is here, so a renewal leaves no time without a
      // view.
      self->close_view(*cal);
      cal->view = view;
      for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
        cal->view_handlers.push_back(
            g_signal_connect(view, signal, G_CALLBACK(&Reader::view_changed), cal));
      // Started after the handlers are connected, so its first signals are not missed. If starting
      // fails, the calendar is still read below and at each renewal.
      l.cal_client_view_start(view, &error);
      if (error != nullptr) {
        std::fprintf(stderr, "onvela: the calendar %s is read without following it: %s\n",
                     ticket->uid.c_str(), error->message);
        g_clear_error(&error);
      }
    }
    self->read(*cal);
  }

  // Each change restarts the timer: changes at 0, 100 and 200 ms lead to one read at 350 ms.
  static void view_changed(ECalClientView*, gpointer, gpointer data) {
    auto* cal = static_cast<Calendar*>(data);
    if (cal->settle != 0) g_source_remove(cal->settle);
    cal->settle = g_timeout_add(kSettleMs, &Reader::settled, cal);
  }

  static gboolean settled(gpointer data) {
    auto* cal = static_cast<Calendar*>(data);
    // The timer ends with this call; a stale id would make drop() or view_changed remove a source
    // that is gone.
    cal->settle = 0;
    cal->reader->read(*cal);
    return G_SOURCE_REMOVE;
  }

  // Calendars still connecting are skipped, as connected() opens their first view. Each new view
  // leads to a read in view_ready, which moves the window on even if nothing changed.
  static gboolean renew(gpointer data) {
    auto* self = static_cast<Reader*>(data);
    for (auto& [uid, cal] : self->calendars_)
      if (cal->client != nullptr) self->open_view(*cal);
    return G_SOURCE_CONTINUE;
  }

  void read(Calendar& cal) {
    auto* r = new CalendarRead(lib_, cal.client, now_seconds());
    // Reads may overlap. With 4 and 5 both under way, cal.reads is 5, so read_done drops the
    // answer of 4 whichever comes first.
    GTask* task = g_task_new(nullptr, cancellable_, &Reader::read_done,
                             new Ticket(weak_from_this(), cal.uid, nullptr, ++cal.reads));
    // The task owns the CalendarRead and frees it with itself, after read_done has taken what it
    // needs.
    g_task_set_task_data(task, r, [](gpointer p) { delete static_cast<CalendarRead*>(p); });
    g_task_run_in_thread(task, read_calendar);
    // The running task holds its own reference until read_done has been called.
    g_object_unref(task);
  }

  static void read_done(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
    const auto self = ticket->reader.lock();
    Calendar* cal = self ? self->find(ticket->uid) : nullptr;
    if (cal == nullptr || cal->reads != ticket->read) return;
    // The worker has finished by now, so its results can be moved out without a lock.
    auto& r = *static_cast<CalendarRead*>(g_task_get_task_data(G_TASK(result)));
    if (!r.error.empty())
      std::fprintf(stderr, "onvela: the calendar %s cannot be read: %s\n", ticket->uid.c_str(),
                   r.error.c_str());
    else
      cal->meetings = std::move(r.found);
    // Set after a failure too: the calendar then counts, with its earlier meetings or none, and
    // the first report need not wait for it.
    cal->read = true;
    self->report();
  }

  Calendar* find(const std::string& uid) {
    auto it = calendars_.find(uid);
    return it == calendars_.end() ? nullptr : it->second.get();
  }

  void close_view(Calendar& cal) {
    if (cal.view == nullptr) return;
    // Disconnected first, because the handlers carry the Calendar's address and the view may
    // outlive this reference.
    for (gulong h : cal.view_handlers) g_signal_handler_disconnect(cal.view, h);
    cal.view_handlers.clear();
    lib_.cal_client_view_stop(cal.view, nullptr);
    g_object_unref(cal.view);
    cal.view = nullptr;
  }

  // Timer and view go before the entry is erased, since both point to the Calendar; pending
  // tickets hold only its uid and will not find it. stop() passes the map's own key as uid, so uid
  // must not be used after the erase.
  void drop(const std::string& uid) {
    auto it = calendars_.find(uid);
    if (it == calendars_.end()) return;
    Calendar& cal = *it->second;
    if (cal.settle != 0) g_source_remove(cal.settle);
    close_view(cal);
    if (cal.client != nullptr) g_object_unref(cal.client);
    calendars_.erase(it);
  }

  // Tells the host once every calendar has been read once (or once patience ran out), then at
  // each change; a calendar counts from its first read.
  void report() {
    if (!registry_known_) return;
    int count = 0;
    std::vector<Meeting> all;
    for (const auto& [uid, cal] : calendars_) {
      // With three calendars and two read, nothing is told until the third answers or patience
      // ends, and then the count is 2. After the first report, a new calendar no longer holds up
      // the others.
      if (!cal->read && !reported_ && patience_ != 0) return;
      if (!cal->read) continue;
      ++count;
      all.insert(all.end(), cal->meetings.begin(), cal->meetings.end());
    }
    // Ordering by start, then id, lets the list be compared with last_ whatever calendar a meeting
    // came from.
    std::ranges::sort(all, [](const Meeting& a, const Meeting& b) {
      return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.id < b.id;
    });
    // The same occurrence in two calendars (an invitation in both) is one meeting.
    std::set<std::string> seen;
    // insert gives false for an id already seen, so the entry with the earliest start stays.
    std::erase_if(all, [&](const Meeting& m) { return !seen.insert(m.id).second; });
    // The first report goes out even when empty; later ones only if the count or the list differs.
    if (reported_ && count == last_count_ && all == last_) return;
    reported_ = true;
    last_count_ = count;
    last_ = all;
    // Called last, with last_ already holding its copy, as the list is moved away here.
    changed_(count, std::move(all));
  }

  const EcalLibrary& lib_;
  LocalChanged changed_;
  GCancellable* cancellable_ = g_cancellable_new();
  ESourceRegistry* registry_ = nullptr;
  std::vector<gulong> registry_handlers_;
  bool registry_known_ = false;
  // By uid; the unique_ptr keeps each Calendar at one address while the map changes.
  std::map<std::string, std::unique_ptr<Calendar>> calendars_;
  guint renew_ = 0;
  guint patience_ = 0;
  bool reported_ = false;
  int last_count_ = 0;
  std::vector<Meeting> last_;
};

class EdsCalendars final : public LocalCalendars {
 public:
  explicit EdsCalendars(std::shared_ptr<Reader> reader) : reader_(std::move(reader)) {}
  // Stopping here matters because a callback under way may hold the reader a little longer than
  // this object does.
  ~EdsCalendars() override { reader_->stop(); }
  EdsCalendars(const EdsCalendars&) = delete;
  EdsCalendars& operator=(const EdsCalendars&) = delete;

 private:
  std::shared_ptr<Reader> reader_;
};

// Without the calendar server's library there is nothing to read; the host hears so once.
class NoCalendars final : public LocalCalendars {
 public:
  explicit NoCalendars(LocalChanged changed) : changed_(std::move(changed)) {
    // Told from the main loop, not from here, so the host is not called before
    // start_local_calendars has returned.
    idle_ = g_idle_add(&NoCalendars::tell, this);
  }
  ~NoCalendars() override {
    // The idle source holds a bare pointer to this object, so it must not outlive it.
    if (idle_ != 0) g_source_remove(idle_);
  }
  NoCalendars(const NoCalendars&) = delete;
  NoCalendars& operator=(const NoCalendars&) = delete;

 private:
  static gboolean tell(gpointer data) {
    auto* self = static_cast<NoCalendars*>(data);
    // Cleared before the host is called, so the destructor does not remove a source that has
    // already run.
    self->idle_ = 0;
    self->changed_(0, {});
    return G_SOURCE_REMOVE;
  }
  LocalChanged changed_;
  guint idle_ = 0;
};

}  // namespace

std::unique_ptr<LocalCalendars> start_local_calendars(LocalChanged changed) {
  std::string why;
  const EcalLibrary* lib = ecal_library(&why);
  if (lib == nullptr) {
    std::fprintf(stderr, "onvela: no calendars of this computer are read: %s\n", why.c_str());
    return std::make_unique<NoCalendars>(std::move(changed));
  }
  // The reader has to be in its shared_ptr before start(), which hands out weak references to it.
  auto reader = std::make_shared<Reader>(*lib, std::move(changed));
  reader->start();
  return std::make_unique<EdsCalendars>(std::move(reader));
}

}  // namespace onvela::meetings
