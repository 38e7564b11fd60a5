#include "Notification.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace display {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// How long one notification may take the service to answer.
constexpr int kReplyMs = 5000;
// Notifications kept while the service is slow to take them.
constexpr size_t kMaxQueued = 8;

// The session bus, where there is one: never a bus started for us (D-Bus's
// autolaunch would start one that outlives the program).
std::string SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return "";
  const std::string socket = std::string(runtime) + "/bus";
  struct stat info;
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
  return "unix:path=" + socket;
}

bool Append(DBusMessageIter* iter, int type, const void* value) {
  return dbus_message_iter_append_basic(iter, type, value) != 0;
}

// The Notify call: app_name, replaces_id, app_icon, summary, body, actions,
// hints (the desktop entry's name), expire_timeout (the service's own).
DBusMessage* NotifyCall(const std::string& application, const std::string& appId,
                        const std::string& summary, const std::string& body) {
  DBusMessage* call = dbus_message_new_method_call(kService, kPath, kService, "Notify");
  if (call == nullptr) return nullptr;
  const char* name = application.c_str();
  const char* icon = appId.c_str();
  const char* title = summary.c_str();
  const char* text = body.c_str();
  const char* entryKey = "desktop-entry";
  const dbus_uint32_t replaces = 0;
  const dbus_int32_t timeout = -1;
  DBusMessageIter args, actions, hints, entry, variant;
  dbus_message_iter_init_append(call, &args);
  bool made = Append(&args, DBUS_TYPE_STRING, &name) &&
              Append(&args, DBUS_TYPE_UINT32, &replaces) &&
              Append(&args, DBUS_TYPE_STRING, &icon) && Append(&args, DBUS_TYPE_STRING, &title) &&
              Append(&args, DBUS_TYPE_STRING, &text);
  made = made && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions) &&
         dbus_message_iter_close_container(&args, &actions);
  made = made && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
         dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
         Append(&entry, DBUS_TYPE_STRING, &entryKey) &&
         dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant) &&
         Append(&variant, DBUS_TYPE_STRING, &icon) &&
         dbus_message_iter_close_container(&entry, &variant) &&
         dbus_message_iter_close_container(&hints, &entry) &&
         dbus_message_iter_close_container(&args, &hints);
  made = made && Append(&args, DBUS_TYPE_INT32, &timeout);
  if (!made) {
    dbus_message_unref(call);
    return nullptr;
  }
  return call;
}

}  // namespace

struct Notifier::State {
  std::string application;
  std::string appId;
  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  std::deque<std::pair<std::string, std::string>> queue;
  bool started = false;
  bool stopping = false;
  // The thread's alone.
  DBusConnection* bus = nullptr;

  // The thread: each notification in turn, until the notifier goes.
  static void Run(std::shared_ptr<State> state) {
    for (;;) {
      std::pair<std::string, std::string> next;
      {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->changed.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
        if (state->stopping) break;
        next = std::move(state->queue.front());
        state->queue.pop_front();
      }
      state->Show(next.first, next.second);
    }
    if (state->bus != nullptr) {
      dbus_connection_close(state->bus);
      dbus_connection_unref(state->bus);
    }
  }

  // Connects once, and again after the bus has gone.
  bool Connect() {
    if (bus != nullptr && dbus_connection_get_is_connected(bus)) return true;
    if (bus != nullptr) {
      dbus_connection_unref(bus);
      bus = nullptr;
    }
    const std::string address = SessionBusAddress();
    if (address.empty()) return false;
    DBusError error;
    dbus_error_init(&error);
    bus = dbus_connection_open_private(address.c_str(), &error);
    if (bus != nullptr && !dbus_bus_register(bus, &error)) {
      dbus_connection_close(bus);
      dbus_connection_unref(bus);
      bus = nullptr;
    }
    dbus_error_free(&error);
    if (bus != nullptr) dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return bus != nullptr;
  }

  void Show(const std::string& summary, const std::string& body) {
    if (!Connect()) return;
    DBusMessage* call = NotifyCall(application, appId, summary, body);
    if (call == nullptr) return;
    DBusError error;
    dbus_error_init(&error);
    // The service is started for it if the bus can start one; an error
    // (no such service) is the desktop saying it has none.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kReplyMs, &error);
    dbus_message_unref(call);
    if (reply != nullptr) dbus_message_unref(reply);
    dbus_error_free(&error);
  }
};

Notifier::Notifier(std::string application, std::string appId) : fState(std::make_shared<State>()) {
  fState->application = std::move(application);
  fState->appId = std::move(appId);
}

Notifier::~Notifier() {
  std::lock_guard<std::mutex> lock(fState->mutex);
  fState->stopping = true;
  fState->changed.notify_all();
}

void Notifier::Notify(const std::string& summary, const std::string& body) {
  std::lock_guard<std::mutex> lock(fState->mutex);
  if (fState->queue.size() == kMaxQueued) fState->queue.pop_front();
  fState->queue.emplace_back(summary, body);
  if (!fState->started) {
    fState->started = true;
    // Its own reference: it ends after the notifier, at the latest when a
    // notification on its way has had its answer.
    static const bool kThreads = dbus_threads_init_default() != 0;
    (void)kThreads;
    std::thread(State::Run, fState).detach();
  }
  fState->changed.notify_all();
}

}  // namespace display
