#pragma once
// Evolution Data Server's client library, opened when the calendars are first read rather than
// linked: the package must not pull in the calendar server, and the start must not load it.
// Its headers still name GLib's deprecated GTimeVal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libecal/libecal.h>
#pragma GCC diagnostic pop

#include <string>

namespace onvela::meetings {

struct EcalLibrary {
  decltype(&e_source_registry_new) source_registry_new;
  decltype(&e_source_registry_new_finish) source_registry_new_finish;
  decltype(&e_source_registry_list_enabled) source_registry_list_enabled;
  decltype(&e_source_registry_check_enabled) source_registry_check_enabled;
  decltype(&e_source_has_extension) source_has_extension;
  decltype(&e_source_get_uid) source_get_uid;
  decltype(&e_cal_client_connect) cal_client_connect;
  decltype(&e_cal_client_connect_finish) cal_client_connect_finish;
  decltype(&e_cal_client_get_view) cal_client_get_view;
  decltype(&e_cal_client_get_view_finish) cal_client_get_view_finish;
  decltype(&e_cal_client_view_start) cal_client_view_start;
  decltype(&e_cal_client_view_stop) cal_client_view_stop;
  decltype(&e_cal_client_get_object_list_sync) cal_client_get_object_list_sync;
  decltype(&e_cal_client_generate_instances_for_object_sync)
      cal_client_generate_instances_for_object_sync;
  decltype(&e_cal_client_tzlookup_cb) cal_client_tzlookup_cb;
  decltype(&i_cal_component_get_first_property) component_get_first_property;
  decltype(&i_cal_component_get_next_property) component_get_next_property;
  decltype(&i_cal_component_get_uid) component_get_uid;
  decltype(&i_cal_component_get_summary) component_get_summary;
  decltype(&i_cal_component_get_location) component_get_location;
  decltype(&i_cal_component_get_description) component_get_description;
  decltype(&i_cal_component_get_status) component_get_status;
  decltype(&i_cal_property_get_property_name) property_get_property_name;
  decltype(&i_cal_property_get_x_name) property_get_x_name;
  decltype(&i_cal_property_get_x) property_get_x;
  decltype(&i_cal_property_get_value_as_string) property_get_value_as_string;
  decltype(&i_cal_property_get_url) property_get_url;
  decltype(&i_cal_property_get_recurrenceid) property_get_recurrenceid;
  decltype(&i_cal_property_get_first_parameter) property_get_first_parameter;
  decltype(&i_cal_parameter_get_tzid) parameter_get_tzid;
  decltype(&i_cal_time_is_date) time_is_date;
  decltype(&i_cal_time_is_utc) time_is_utc;
  decltype(&i_cal_time_is_null_time) time_is_null_time;
  decltype(&i_cal_time_get_timezone) time_get_timezone;
  decltype(&i_cal_time_as_timet_with_zone) time_as_timet_with_zone;
  decltype(&i_cal_time_get_year) time_get_year;
  decltype(&i_cal_time_get_month) time_get_month;
  decltype(&i_cal_time_get_day) time_get_day;
  decltype(&i_cal_time_get_hour) time_get_hour;
  decltype(&i_cal_time_get_minute) time_get_minute;
  decltype(&i_cal_time_get_second) time_get_second;
  decltype(&i_cal_timezone_get_utc_timezone) timezone_get_utc_timezone;
};

// The library once opened, or nullptr with why it is not there; opened at most once a run.
const EcalLibrary* ecal_library(std::string* why);

}  // namespace onvela::meetings
