// Dispatch: find the command, check the argument object, run the handler, and make sure exactly
// one reply leaves for every call, even from a handler that answers twice or never.
#include <exception>
#include <memory>

#include "bridge/commands.h"

namespace onvela {
namespace {

// The one reply of one call: the first answer goes out, any later one is dropped.
class ReplyOnce {
 public:
  explicit ReplyOnce(Respond respond) : respond_(std::move(respond)) {}
  void operator()(Reply reply) {
    if (!respond_) return;
    Respond respond = std::move(respond_);
    respond_ = nullptr;
    respond(std::move(reply));
  }
  bool answered() const { return !respond_; }

 private:
  Respond respond_;
};

Reply failure(const std::string& label, const std::exception* e) {
  return Error{"command " + label + " failed" + (e ? std::string(": ") + e->what() : "")};
}

}  // namespace

Dispatcher::Dispatcher(HostFacilities& host, KvStore& store, ProbeSet probes, ReplyBound bound)
    : probes_(std::move(probes)),
      bound_(std::move(bound)),
      background_(bound_.schedule),
      context_{host, store, probes_, background_} {}

void Dispatcher::dispatch(std::string_view name, const Json& args, Respond respond) noexcept {
  const std::string label(name);
  auto once = std::make_shared<ReplyOnce>(std::move(respond));
  try {
    const commands::Entry* entry = commands::find(name);
    if (entry != nullptr && !entry->permitted)
      return (*once)(Error{"command " + label + " not allowed"});
    if (entry == nullptr) {
      const bool facility = commands::is_facility_name(name);
      return (*once)(Error{"command " + label + (facility ? " not allowed" : " not found")});
    }
    static const Json kNoArgs = Json::object();
    const Json& object = args.is_null() ? kNoArgs : args;
    if (!object.is_object()) {
      return (*once)(
          Args(name, object)
              .invalid("args", "expected an object, found " + std::string(type_name(object))));
    }
    if (entry->handler.now != nullptr)
      return (*once)(entry->handler.now(context_, Args(name, object)));
    entry->handler.later(context_, Args(name, object), [once](Reply r) { (*once)(std::move(r)); });
    if (!once->answered() && bound_.schedule) {
      const auto limit = bound_.limit;
      bound_.schedule(static_cast<int>(limit.count()), [once, label, limit] {
        (*once)(Error{"command " + label + " did not answer within " +
                      std::to_string(limit.count()) + " ms"});
      });
    }
  } catch (const std::exception& e) {
    (*once)(failure(label, &e));
  } catch (...) {
    (*once)(failure(label, nullptr));
  }
}

}  // namespace onvela
