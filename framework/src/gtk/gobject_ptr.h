#pragma once
// Ownership of GLib objects: one reference, dropped by the owner.
#include <glib-object.h>
#include <memory>

namespace framework::gtkimpl {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// A signal connection that its owner disconnects.
class SignalConnection {
public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {}
  SignalConnection(SignalConnection&& o) noexcept : instance_(o.instance_), id_(o.id_) { o.id_ = 0; }
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    reset();
    instance_ = o.instance_;
    id_ = o.id_;
    o.id_ = 0;
    return *this;
  }
  ~SignalConnection() { reset(); }
  void reset() {
    if (id_ && instance_ && g_signal_handler_is_connected(instance_, id_))
      g_signal_handler_disconnect(instance_, id_);
    id_ = 0;
  }

private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

} // namespace framework::gtkimpl
