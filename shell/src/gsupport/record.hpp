// A C++ record attached to a GObject: made once, destroyed with the object (or when replaced
// under the same key).
#pragma once

#include <glib-object.h>

#include <memory>

namespace shell::glib {

// Attaches `record` to `object` under `key` and returns it. A record already under `key` is
// destroyed first.
template <typename Record>
Record& attach_record(gpointer object, const char* key, std::unique_ptr<Record> record) {
  Record* raw = record.release();
  g_object_set_data_full(G_OBJECT(object), key, raw,
                         [](gpointer data) { delete static_cast<Record*>(data); });
  return *raw;
}

// The record under `key`, or null.
template <typename Record>
Record* attached_record(gpointer object, const char* key) {
  return static_cast<Record*>(g_object_get_data(G_OBJECT(object), key));
}

// Destroys the record under `key`, if any.
inline void detach_record(gpointer object, const char* key) {
  g_object_set_data(G_OBJECT(object), key, nullptr);
}

}  // namespace shell::glib
