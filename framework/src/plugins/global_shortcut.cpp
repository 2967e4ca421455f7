// System-wide shortcuts on X11: passive key grabs on the root window, through a display
// connection of our own. libX11 is loaded when the first shortcut is registered, so the
// program neither links it nor needs it on a desktop without X.
#include "../core/shortcut.h"
#include "framework/plugins.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <glib.h>

#include <cstdlib>
#include <map>
#include <type_traits>

namespace framework {

namespace {

using shortcut::Accelerator;

// Registers key combinations with the X server and reports their presses and releases to the page.
// The first register command loads the library into this table, opens the display, installs the
// error handler and adds a GLib watch on the connection. Each accepted shortcut then sits in regs_
// under its accelerator id. Key events flow from the watch or an idle callback through drain and
// on_key to the registration's channel. cleanup undoes the setup in an order that keeps the
// handler and the connection valid while the last requests are sent.
struct X11 {
  void* lib = nullptr;
  Display* (*OpenDisplay)(const char*) = nullptr;
  int (*CloseDisplay)(Display*) = nullptr;
  int (*connection_number)(Display*) = nullptr;
  ::Window (*default_root)(Display*) = nullptr;
  KeyCode (*KeysymToKeycode)(Display*, KeySym) = nullptr;
  int (*GrabKey)(Display*, int, unsigned, ::Window, Bool, int, int) = nullptr;
  int (*UngrabKey)(Display*, int, unsigned, ::Window) = nullptr;
  int (*Pending)(Display*) = nullptr;
  int (*NextEvent)(Display*, XEvent*) = nullptr;
  int (*Sync)(Display*, Bool) = nullptr;
  XErrorHandler (*SetErrorHandler)(XErrorHandler) = nullptr;
  XModifierKeymap* (*GetModifierMapping)(Display*) = nullptr;
  int (*FreeModifiermap)(XModifierKeymap*) = nullptr;
  Bool (*SetDetectableAutoRepeat)(Display*, Bool, Bool*) = nullptr;

  Result<void> load() {
    // A set lib means every pointer below was resolved, so later calls return at once.
    if (lib) return {};
    void* h = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!h) return error(std::string("global shortcuts need libX11: ") + dlerror());
    bool ok = true;
    // Takes each pointer's type from the member it fills; one missing symbol clears ok for the
    // whole load.
    auto sym = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
      ok = ok && fn != nullptr;
    };
    sym(OpenDisplay, "XOpenDisplay");
    sym(CloseDisplay, "XCloseDisplay");
    sym(connection_number, "XConnectionNumber");
    sym(default_root, "XDefaultRootWindow");
    sym(KeysymToKeycode, "XKeysymToKeycode");
    sym(GrabKey, "XGrabKey");
    sym(UngrabKey, "XUngrabKey");
    sym(Pending, "XPending");
    sym(NextEvent, "XNextEvent");
    sym(Sync, "XSync");
    sym(SetErrorHandler, "XSetErrorHandler");
    sym(GetModifierMapping, "XGetModifierMapping");
    sym(FreeModifiermap, "XFreeModifiermap");
    sym(SetDetectableAutoRepeat, "XkbSetDetectableAutoRepeat");
    if (!ok) {
      dlclose(h);
      return error("libX11 lacks a function that global shortcuts need");
    }
    // Stored only after all lookups succeeded, so a failed load is tried again at the next
    // registration.
    lib = h;
    return {};
  }
};

// The error handler is per process. Errors of our own connection are recorded here (a
// grab refused because another program holds the key); all others go to the handler that
// was there before, which is the toolkit's.
Display* g_display = nullptr;
// Error code of the latest failed request on our connection, 0 if none. grab clears it, syncs and
// then reads it.
int g_last_error = 0;
XErrorHandler g_previous = nullptr;

int on_x_error(Display* d, XErrorEvent* e) {
  if (d == g_display) {
    g_last_error = e->error_code;
    return 0;
  }
  return g_previous ? g_previous(d, e) : 0;
}

// One grabbed shortcut. Map entries are keyed by the accelerator's id, so two spellings that parse
// to the same id share an entry.
struct Registration {
  std::string text; // as the page wrote it
  Accelerator acc;
  // Set by grab; 0 means no key was found, and ungrab then does nothing.
  KeyCode code = 0;
  Channel channel;
  // True between the reported press and its release, which keeps the two paired.
  bool down = false;
};

class GlobalShortcutPlugin final : public Plugin {
public:
  ~GlobalShortcutPlugin() override { cleanup(); }
  std::string name() const override { return "global-shortcut"; }

  Result<void> init(AppHandle& app, const Json&) override {
    app_ = &app;
    return {};
  }

  bool handle(const std::string& cmd, const Invocation& inv) override {
    if (cmd == "register")
      reg(inv);
    else if (cmd == "unregister")
      unreg(inv);
    else if (cmd == "unregister_all") {
      for (auto& [_, r] : regs_)
        ungrab(r);
      regs_.clear();
      inv.resolve(nullptr);
    } else if (cmd == "is_registered") {
      auto text = args::string(inv, "shortcut");
      if (!text) return inv.reject(text.error()), true;
      auto acc = shortcut::parse(text.value());
      if (!acc) return inv.reject(acc.error()), true;
      inv.resolve(regs_.count(acc.value().id()) > 0);
    } else {
      return false;
    }
    return true;
  }

  // Does nothing without an open display, so the destructor may follow an explicit call.
  // Afterwards open can set everything up again.
  void cleanup() override {
    if (!dpy_) return;
    for (auto& [_, r] : regs_)
      ungrab(r);
    regs_.clear();
    // Makes the server answer the ungrab requests while our error handler is still installed.
    x_.Sync(dpy_, False);
    // The watch goes before the display closes, so GLib does not poll a closed descriptor.
    if (watch_) g_source_remove(watch_);
    watch_ = 0;
    if (chan_) g_io_channel_unref(chan_);
    chan_ = nullptr;
    // XSetErrorHandler returns the handler it replaces, which is how we learn whether ours was
    // still the active one.
    XErrorHandler mine = x_.SetErrorHandler(g_previous);
    if (mine != &on_x_error) x_.SetErrorHandler(mine); // someone replaced ours: keep theirs
    x_.CloseDisplay(dpy_);
    dpy_ = nullptr;
    g_display = nullptr;
  }

private:
  // Parses the whole list before anything is changed, so one bad text rejects the command with the
  // registrations untouched.
  static Result<std::vector<std::pair<std::string, Accelerator>>> read_list(const Invocation& inv) {
    const Json& a = inv.args();
    if (!a.is_object() || !a.contains("shortcuts") || !a["shortcuts"].is_array())
      return error("invalid args `shortcuts` for command `" + inv.command() +
                   "`: expected a list of texts");
    std::vector<std::pair<std::string, Accelerator>> out;
    for (const auto& s : a["shortcuts"]) {
      if (!s.is_string()) return error("invalid args `shortcuts`: expected a list of texts");
      auto acc = shortcut::parse(s.get<std::string>());
      if (!acc) return error(acc.error());
      out.emplace_back(s.get<std::string>(), acc.value());
    }
    return out;
  }

  Result<void> open() {
    if (dpy_) return {};
    if (auto r = x_.load(); !r) return r;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
      return error("global shortcuts need an X11 display, and DISPLAY is not set");
    dpy_ = x_.OpenDisplay(name);
    if (!dpy_)
      return error(std::string("global shortcuts need an X11 display, and ") + name +
                   " cannot be opened");
    // Set before the handler goes in, because on_x_error recognises our errors by this pointer.
    g_display = dpy_;
    g_previous = x_.SetErrorHandler(&on_x_error);
    root_ = x_.default_root(dpy_);
    // Held keys repeat as presses only, so a release means the key went up.
    Bool supported = False;
    x_.SetDetectableAutoRepeat(dpy_, True, &supported);
    numlock_ = numlock_mask();
    chan_ = g_io_channel_unix_new(x_.connection_number(dpy_));
    watch_ = g_io_add_watch(chan_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                            &GlobalShortcutPlugin::on_readable, this);
    return {};
  }

  // Finds which of the eight modifier bits Num Lock is bound to. The map holds max_keypermod key
  // codes per modifier: with 2 per row, a match at index 8 or 9 is row 4, giving 1 << 4 = 16. If
  // the key is absent or unbound, the same 16 is assumed.
  unsigned numlock_mask() {
    unsigned mask = 0;
    KeyCode nl = x_.KeysymToKeycode(dpy_, 0xff7f /* Num_Lock */);
    XModifierKeymap* map = x_.GetModifierMapping(dpy_);
    if (!map) return 1u << 4; // Mod2, where it usually is
    for (int m = 0; m < 8 && nl; ++m)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[m * map->max_keypermod + k] == nl) mask = 1u << m;
    x_.FreeModifiermap(map);
    return mask ? mask : 1u << 4;
  }

  // The grab is made for each state of Caps Lock and Num Lock, which X counts as modifiers.
  std::vector<unsigned> variants(unsigned mods) const {
    // With mods 4 and numlock_ 16 the masks are 4, 4 with kLock, 20, and 20 with kLock. grab and
    // ungrab both use this list, so they cover the same combinations.
    return {mods, mods | shortcut::kLock, mods | numlock_, mods | shortcut::kLock | numlock_};
  }

  Result<void> grab(Registration& r) {
    r.code = x_.KeysymToKeycode(dpy_, r.acc.keysym);
    if (!r.code)
      return error("cannot register shortcut \"" + r.text + "\": its key is not on this keyboard");
    // Clears older errors, so that a nonzero value after the sync comes from these grabs.
    g_last_error = 0;
    for (unsigned m : variants(r.acc.mods))
      x_.GrabKey(dpy_, r.code, m, root_, False, GrabModeAsync, GrabModeAsync);
    // Grab requests are buffered and their errors arrive later; the sync waits until the server
    // has handled all four.
    x_.Sync(dpy_, False);
    if (g_last_error) {
      // Some of the four variants may have succeeded, so all are released. This also resets
      // g_last_error, so the test has to come first.
      ungrab(r);
      return error("cannot register shortcut \"" + r.text + "\": another program holds it");
    }
    drain_soon();
    return {};
  }

  void ungrab(const Registration& r) {
    if (!dpy_ || !r.code) return;
    for (unsigned m : variants(r.acc.mods))
      x_.UngrabKey(dpy_, r.code, m, root_);
    x_.Sync(dpy_, False);
    g_last_error = 0;
    drain_soon();
  }

  void reg(const Invocation& inv) {
    auto list = read_list(inv);
    if (!list) return inv.reject(list.error());
    auto ch = args::channel(inv, "handler");
    if (!ch) return inv.reject(ch.error());
    if (auto r = open(); !r) return inv.reject(r.error());
    // Ids newly grabbed by this call, kept for the rollback.
    std::vector<std::uint64_t> added;
    for (const auto& [text, acc] : list.value()) {
      auto it = regs_.find(acc.id());
      // Also reached when one list names a shortcut twice: the second mention finds the first and
      // makes no new grab.
      if (it != regs_.end()) {
        // Registered again (a reloaded page): the new handler takes over the grab.
        it->second.text = text;
        it->second.channel = ch.value();
        continue;
      }
      Registration r{text, acc, 0, ch.value(), false};
      if (auto g = grab(r); !g) {
        // A refused grab removes what this call added before it. If the third of three new
        // shortcuts fails, the first two are released again.
        for (auto id : added) {
          ungrab(regs_[id]);
          regs_.erase(id);
        }
        return inv.reject(g.error());
      }
      regs_.emplace(acc.id(), std::move(r));
      added.push_back(acc.id());
    }
    inv.resolve(nullptr);
  }

  void unreg(const Invocation& inv) {
    auto list = read_list(inv);
    if (!list) return inv.reject(list.error());
    for (const auto& [text, acc] : list.value()) {
      auto it = regs_.find(acc.id());
      // Unknown or repeated shortcuts are skipped, and the command still resolves.
      if (it == regs_.end()) continue;
      ungrab(it->second);
      regs_.erase(it);
    }
    inv.resolve(nullptr);
  }

  // Xlib may already hold read events in its queue, where the descriptor shows nothing.
  void drain_soon() {
    g_idle_add(
        [](gpointer p) -> gboolean {
          static_cast<GlobalShortcutPlugin*>(p)->drain();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  static gboolean on_readable(GIOChannel*, GIOCondition cond, gpointer p) {
    auto* self = static_cast<GlobalShortcutPlugin*>(p);
    if (cond & (G_IO_HUP | G_IO_ERR)) {
      // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared to keep cleanup from
      // removing it a second time.
      self->watch_ = 0;
      return G_SOURCE_REMOVE;
    }
    self->drain();
    return G_SOURCE_CONTINUE;
  }

  void drain() {
    if (!dpy_) return;
    // XNextEvent blocks on an empty queue, so it is called only while events are pending.
    while (x_.Pending(dpy_) > 0) {
      XEvent ev;
      x_.NextEvent(dpy_, &ev);
      if (ev.type == KeyPress)
        on_key(ev.xkey.keycode, ev.xkey.state, true);
      else if (ev.type == KeyRelease)
        on_key(ev.xkey.keycode, ev.xkey.state, false);
    }
  }

  void on_key(unsigned code, unsigned state, bool press) {
    // Drops state bits outside kModifiers, such as held mouse buttons, before the comparison with
    // the registered mask.
    const unsigned mods = state & shortcut::kModifiers;
    for (auto& [id, r] : regs_) {
      // The loop goes on after a match, since several shortcuts can share a key code and differ
      // only in modifiers.
      if (r.code != code) continue;
      if (press) {
        if (r.acc.mods != mods || r.down) continue; // a repeat of a held key
        r.down = true;
        send(r, "Pressed");
      } else if (r.down) {
        // Modifiers may have gone up first; the key's own release ends the press.
        r.down = false;
        send(r, "Released");
      }
    }
  }

  static void send(const Registration& r, const char* state) {
    r.channel.send(Json{{"shortcut", r.text}, {"id", r.acc.id()}, {"state", state}});
  }

  AppHandle* app_ = nullptr;
  X11 x_;
  Display* dpy_ = nullptr;
  ::Window root_ = 0;
  unsigned numlock_ = 0;
  GIOChannel* chan_ = nullptr;
  guint watch_ = 0;
  std::map<std::uint64_t, Registration> regs_;
};

} // namespace

std::unique_ptr<Plugin> global_shortcut_plugin() {
  return std::make_unique<GlobalShortcutPlugin>();
}

} // namespace framework
