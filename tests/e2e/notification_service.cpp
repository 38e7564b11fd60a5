// A stand-in for the desktop's notification service, for the end-to-end
// tests: owns org.freedesktop.Notifications on the bus at ADDRESS, and
// writes each notification it is sent on standard output as one line,
// "APP<TAB>ICON<TAB>SUMMARY<TAB>BODY<TAB>DESKTOP-ENTRY", answering it as a
// service does. Prints "ready" once it owns the name.
//
//   notification_service ADDRESS
#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The string at `iter`, or "" where there is none.
std::string StringAt(DBusMessageIter* iter) {
  // The type is checked first because the read below stores whatever basic type it finds into the
  // pointer. Past the last argument the type is invalid, so a missing argument also gives "".
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRING) return "";
  const char* value = nullptr;
  dbus_message_iter_get_basic(iter, &value);
  // The characters belong to the message; returning a std::string copies them, so the result
  // outlives it.
  return value != nullptr ? value : "";
}

// The "desktop-entry" hint of a{sv} at `iter`.
std::string DesktopEntry(DBusMessageIter* hints) {
  if (dbus_message_iter_get_arg_type(hints) != DBUS_TYPE_ARRAY) return "";
  DBusMessageIter entry;
  dbus_message_iter_recurse(hints, &entry);
  // An empty array, or the step past its last entry, yields another type and ends the loop.
  while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter pair, value;
    dbus_message_iter_recurse(&entry, &pair);
    const std::string key = StringAt(&pair);
    dbus_message_iter_next(&pair);
    // The hint's value is wrapped in a variant, which has to be entered before the string can be
    // read. A variant holding another type gives "".
    if (key == "desktop-entry" && dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_VARIANT) {
      dbus_message_iter_recurse(&pair, &value);
      return StringAt(&value);
    }
    dbus_message_iter_next(&entry);
  }
  return "";
}

// Returns the id that a Notify caller expects. Sending queues the reply with a reference of its
// own, so this one can be dropped at once.
void Answer(DBusConnection* bus, DBusMessage* call, dbus_uint32_t id) {
  DBusMessage* reply = dbus_message_new_method_return(call);
  dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
  dbus_connection_send(bus, reply, nullptr);
  dbus_message_unref(reply);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: notification_service ADDRESS\n");
    return 2;
  }
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(argv[1], &error);
  // The order matters: a connection opened by address must register with the bus before it can ask
  // for a name. Without queueing, a name already owned fails at once and sets no error, hence the
  // fallback text below.
  if (bus == nullptr || !dbus_bus_register(bus, &error) ||
      dbus_bus_request_name(bus, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                            &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "notification_service: %s\n",
                 dbus_error_is_set(&error) ? error.message : "the name is taken");
    return 1;
  }
  std::printf("ready\n");
  // Output to a pipe is buffered in blocks, so without the flush a reader waiting for this line
  // would not see it.
  std::fflush(stdout);
  dbus_uint32_t next = 1;
  // Waits without a time limit and returns false once the connection is lost, which ends the
  // program normally.
  while (dbus_connection_read_write(bus, -1)) {
    // Takes everything already queued before waiting again, since one read can bring in several
    // messages.
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      if (dbus_message_is_method_call(message, "org.freedesktop.Notifications", "Notify")) {
        DBusMessageIter args;
        std::string fields[5];
        if (dbus_message_iter_init(message, &args)) {
          // The arguments are read by position, so each step forward counts, including those over
          // replaces_id and actions.
          fields[0] = StringAt(&args);  // app_name
          dbus_message_iter_next(&args);
          dbus_message_iter_next(&args);  // replaces_id
          fields[1] = StringAt(&args);    // app_icon
          dbus_message_iter_next(&args);
          fields[2] = StringAt(&args);  // summary
          dbus_message_iter_next(&args);
          fields[3] = StringAt(&args);  // body
          dbus_message_iter_next(&args);
          dbus_message_iter_next(&args);  // actions
          fields[4] = DesktopEntry(&args);
        }
        std::printf("%s\t%s\t%s\t%s\t%s\n", fields[0].c_str(), fields[1].c_str(), fields[2].c_str(),
                    fields[3].c_str(), fields[4].c_str());
        // Flushed before the answer goes out, so the line is already written when the caller gets
        // its reply.
        std::fflush(stdout);
        Answer(bus, message, next++);
      } else if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                 !dbus_message_get_no_reply(message)) {
        // Other calls get an error so that their callers do not wait for a reply; signals and
        // calls that want none are passed over.
        DBusMessage* reply =
            dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "not in this stand-in");
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
      }
      dbus_message_unref(message);
    }
  }
  return 0;
}
