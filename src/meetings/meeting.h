#pragma once
// A coming meeting: one occurrence of a timed calendar event that carries a video call's link.
// Both the page (from the calendar addresses the user added) and the local calendar reader hand
// them to the host, which keeps the timers that bring the window up before each one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onvela::meetings {

struct Meeting {
  // Stable for one occurrence across updates: the event's UID, a slash, and the occurrence's
  // recurrence id (or its original start) — a moved occurrence keeps its id.
  std::string id;
  std::string title;     // may be empty
  int64_t start_ms = 0;  // Unix time, milliseconds
  int64_t end_ms = 0;
  std::string link;  // an https:// address the call link table accepts
  bool operator==(const Meeting&) const = default;
};

// The texts of an event that may carry its call's link, in the order they are searched:
// URL, LOCATION, DESCRIPTION, then the conference properties (CONFERENCE, X-GOOGLE-CONFERENCE,
// X-MICROSOFT-SKYPETEAMSMEETINGURL) in that order. Values are unescaped iCalendar text.
struct EventTexts {
  std::string url;
  std::string location;
  std::string description;
  std::vector<std::string> conference;
};

// The first video-call link in the fields, in their order; nullopt when there is none.
std::optional<std::string> call_link(const EventTexts& texts);
// The first video-call link in one free text (an https:// address on a provider's host and path).
std::optional<std::string> call_link_in(std::string_view text);

}  // namespace onvela::meetings
