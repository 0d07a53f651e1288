// Opens libecal (and through it libedataserver and libical-glib) and finds each function it uses.
#include "meetings/ecal_library_linux.h"

#include <dlfcn.h>

namespace onvela::meetings {
namespace {

// F is deduced from the struct member, so the symbol gets the type the library's header declares.
// Only the first absent name is kept in missing; open_library ignores the result and tests that
// string once at the end.
template <typename F>
bool find(void* handle, const char* name, F& out, std::string& missing) {
  out = reinterpret_cast<F>(dlsym(handle, name));
  if (out == nullptr && missing.empty()) missing = name;
  return out != nullptr;
}

// The result of the one attempt. The pointers in library are sure to be set only if ok is true;
// otherwise why holds the reason.
struct Opened {
  EcalLibrary library{};
  std::string why;
  bool ok = false;
};

Opened open_library() {
  Opened o;
  // Never closed: the library registers GObject types, which cannot be unloaded.
  void* h = dlopen("libecal-2.0.so.2", RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    // dlerror may return null, which a std::string cannot be assigned; its text is copied into
    // why, since a later dl call can overwrite it.
    const char* err = dlerror();
    o.why = err != nullptr ? err : "libecal-2.0.so.2 cannot be opened";
    return o;
  }
  EcalLibrary& l = o.library;
  std::string missing;
  // Each name has to belong to the member beside it: the cast in find hides a mismatch from the
  // compiler, and the call would then go through the wrong signature. dlsym on this handle also
  // searches the libraries libecal depends on, which is how the e_source_ functions are found.
  find(h, "e_source_registry_new", l.source_registry_new, missing);
  find(h, "e_source_registry_new_finish", l.source_registry_new_finish, missing);
  find(h, "e_source_registry_list_enabled", l.source_registry_list_enabled, missing);
  find(h, "e_source_registry_check_enabled", l.source_registry_check_enabled, missing);
  find(h, "e_source_has_extension", l.source_has_extension, missing);
  find(h, "e_source_get_uid", l.source_get_uid, missing);
  find(h, "e_cal_client_connect", l.cal_client_connect, missing);
  find(h, "e_cal_client_connect_finish", l.cal_client_connect_finish, missing);
  find(h, "e_cal_client_get_view", l.cal_client_get_view, missing);
  find(h, "e_cal_client_get_view_finish", l.cal_client_get_view_finish, missing);
  find(h, "e_cal_client_view_start", l.cal_client_view_start, missing);
  find(h, "e_cal_client_view_stop", l.cal_client_view_stop, missing);
  find(h, "e_cal_client_get_object_list_sync", l.cal_client_get_object_list_sync, missing);
  find(h, "e_cal_client_generate_instances_for_object_sync",
       l.cal_client_generate_instances_for_object_sync, missing);
  find(h, "e_cal_client_tzlookup_cb", l.cal_client_tzlookup_cb, missing);
  // The i_cal_ functions come from libical-glib, again through libecal's handle.
  find(h, "i_cal_component_get_first_property", l.component_get_first_property, missing);
  find(h, "i_cal_component_get_next_property", l.component_get_next_property, missing);
  find(h, "i_cal_component_get_uid", l.component_get_uid, missing);
  find(h, "i_cal_component_get_summary", l.component_get_summary, missing);
  find(h, "i_cal_component_get_location", l.component_get_location, missing);
  find(h, "i_cal_component_get_description", l.component_get_description, missing);
  find(h, "i_cal_component_get_status", l.component_get_status, missing);
  find(h, "i_cal_property_get_property_name", l.property_get_property_name, missing);
  find(h, "i_cal_property_get_x_name", l.property_get_x_name, missing);
  find(h, "i_cal_property_get_x", l.property_get_x, missing);
  find(h, "i_cal_property_get_value_as_string", l.property_get_value_as_string, missing);
  find(h, "i_cal_property_get_url", l.property_get_url, missing);
  find(h, "i_cal_property_get_recurrenceid", l.property_get_recurrenceid, missing);
  find(h, "i_cal_property_get_first_parameter", l.property_get_first_parameter, missing);
  find(h, "i_cal_parameter_get_tzid", l.parameter_get_tzid, missing);
  find(h, "i_cal_time_is_date", l.time_is_date, missing);
  find(h, "i_cal_time_is_utc", l.time_is_utc, missing);
  find(h, "i_cal_time_is_null_time", l.time_is_null_time, missing);
  find(h, "i_cal_time_get_timezone", l.time_get_timezone, missing);
  find(h, "i_cal_time_as_timet_with_zone", l.time_as_timet_with_zone, missing);
  find(h, "i_cal_time_get_year", l.time_get_year, missing);
  find(h, "i_cal_time_get_month", l.time_get_month, missing);
  find(h, "i_cal_time_get_day", l.time_get_day, missing);
  find(h, "i_cal_time_get_hour", l.time_get_hour, missing);
  find(h, "i_cal_time_get_minute", l.time_get_minute, missing);
  find(h, "i_cal_time_get_second", l.time_get_second, missing);
  find(h, "i_cal_timezone_get_utc_timezone", l.timezone_get_utc_timezone, missing);
  // One absent function refuses the whole library, so code that holds an EcalLibrary calls its
  // members without testing them for null.
  if (!missing.empty()) {
    o.why = "libecal-2.0.so.2 lacks " + missing;
    return o;
  }
  o.ok = true;
  return o;
}

}  // namespace

// A failure is remembered like a success: later calls give the same reason and do not try again.
// The pointer stays valid until static objects are destroyed at exit. why may be null, as in
// Reader's callbacks, which run only after the library has opened.
const EcalLibrary* ecal_library(std::string* why) {
  static const Opened opened = open_library();  // thread-safe, once a run
  if (!opened.ok) {
    if (why != nullptr) *why = opened.why;
    return nullptr;
  }
  return &opened.library;
}

}  // namespace onvela::meetings
