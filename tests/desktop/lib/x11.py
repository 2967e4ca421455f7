#!/usr/bin/python3
"""The test's X server, driven and read through libX11, libXtst and libXext (ctypes).

  x11.py keys KEYSYM...            presses the keys in order, releases them in reverse
  x11.py tap KEYSYM                presses and releases one key (Num_Lock to toggle it)
  x11.py pointer X Y               moves the pointer
  x11.py click X Y [KEYSYM...]     a primary click at X Y with the keys held down
  x11.py drag X1 Y1 X2 Y2          primary button down at 1, moved in steps to 2, up
  x11.py window TITLE              prints what the window manager reads of the top-level
                                   window with that title (JSON)
  x11.py wm                        prints whether a window manager runs (EWMH check window)
  x11.py grab MODS KEYSYM          holds a passive grab of the key (MODS: shift,control,
                                   alt,super joined by ","); prints "grabbed"; runs until killed
"""
import ctypes
import json
import signal
import sys
import time

x = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
xext = ctypes.CDLL("libXext.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = Window
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XInternAtom.restype = Atom
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetAtomName.restype = ctypes.c_void_p
x.XGetAtomName.argtypes = [ctypes.c_void_p, Atom]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XFree.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                         ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
                                 ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, Window, ctypes.c_int, ctypes.c_int, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xext.XShapeGetRectangles.restype = ctypes.c_void_p
xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]

dpy = x.XOpenDisplay(None)
if not dpy:
    raise SystemExit("cannot open the display")
root = x.XDefaultRootWindow(dpy)


def keycode(name):
    sym = x.XStringToKeysym(name.encode())
    if not sym:
        raise SystemExit("unknown keysym " + name)
    return x.XKeysymToKeycode(dpy, sym)


def key(name, down):
    xtst.XTestFakeKeyEvent(dpy, keycode(name), 1 if down else 0, 0)
    x.XSync(dpy, 0)
    time.sleep(0.03)


def prop(win, name, type_name="AnyPropertyType"):
    """A property as a list of numbers (32-bit items as longs, 8-bit as bytes)."""
    atom = x.XInternAtom(dpy, name.encode(), 0)
    actual, fmt, n, after, data = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    req = 0 if type_name == "AnyPropertyType" else x.XInternAtom(dpy, type_name.encode(), 0)
    if x.XGetWindowProperty(dpy, win, atom, 0, 4096, 0, req, ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(n),
                            ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return None
    if fmt.value == 8:
        out = ctypes.string_at(data.value, n.value)
    elif fmt.value == 16:
        out = list((ctypes.c_short * n.value).from_address(data.value))
    else:
        out = list((ctypes.c_ulong * n.value).from_address(data.value))
    x.XFree(data)
    return out


def atom_name(a):
    p = x.XGetAtomName(dpy, a)
    s = ctypes.string_at(p).decode()
    x.XFree(p)
    return s


def children(win):
    r, parent, kids, n = Window(), Window(), ctypes.POINTER(Window)(), ctypes.c_uint()
    x.XQueryTree(dpy, win, ctypes.byref(r), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(n))
    out = [kids[i] for i in range(n.value)]
    if kids:
        x.XFree(kids)
    return out


def find(win, title, depth=0):
    """The client window titled `title`: a child of the root, or of a window manager's frame."""
    for c in children(win):
        name = prop(c, "_NET_WM_NAME") or prop(c, "WM_NAME")
        if name is not None and name.decode(errors="replace") == title:
            return c
        if depth < 2:
            hit = find(c, title, depth + 1)
            if hit:
                return hit
    return None


def describe(title):
    win = find(root, title)
    if not win:
        return {"found": False}
    attrs = XWindowAttributes()
    x.XGetWindowAttributes(dpy, win, ctypes.byref(attrs))
    state = [atom_name(a) for a in (prop(win, "_NET_WM_STATE") or [])]
    hints = prop(win, "WM_HINTS") or []
    motif = prop(win, "_MOTIF_WM_HINTS") or []
    count, order = ctypes.c_int(), ctypes.c_int()
    rects = xext.XShapeGetRectangles(dpy, win, 2, ctypes.byref(count), ctypes.byref(order))  # ShapeInput
    if rects:
        x.XFree(rects)
    return {
        "found": True,
        "depth": attrs.depth,
        "mapped": attrs.map_state == 2,
        "netWmState": state,
        # WM_HINTS: flags, input; InputHint is bit 0 of the flags.
        "acceptsInput": bool(hints[1]) if len(hints) > 1 and hints[0] & 1 else None,
        # _MOTIF_WM_HINTS: flags, functions, decorations; decorations count when bit 1 is set.
        "decorations": (motif[2] if len(motif) > 2 and motif[0] & 2 else None),
        "windowType": [atom_name(a) for a in (prop(win, "_NET_WM_WINDOW_TYPE") or [])],
        "inputRectangles": count.value,
    }


MODS = {"shift": 1, "control": 4, "alt": 8, "super": 64}


def main(argv):
    cmd = argv[1]
    if cmd == "keys":
        for k in argv[2:]:
            key(k, True)
        for k in reversed(argv[2:]):
            key(k, False)
    elif cmd == "tap":
        key(argv[2], True)
        key(argv[2], False)
    elif cmd == "pointer":
        xtst.XTestFakeMotionEvent(dpy, -1, int(argv[2]), int(argv[3]), 0)
        x.XSync(dpy, 0)
    elif cmd == "click":
        xtst.XTestFakeMotionEvent(dpy, -1, int(argv[2]), int(argv[3]), 0)
        x.XSync(dpy, 0)
        time.sleep(0.1)
        for k in argv[4:]:
            key(k, True)
        xtst.XTestFakeButtonEvent(dpy, 1, 1, 0)
        x.XSync(dpy, 0)
        time.sleep(0.05)
        xtst.XTestFakeButtonEvent(dpy, 1, 0, 0)
        x.XSync(dpy, 0)
        time.sleep(0.05)
        for k in reversed(argv[4:]):
            key(k, False)
    elif cmd == "drag":
        x1, y1, x2, y2 = (int(v) for v in argv[2:6])
        xtst.XTestFakeMotionEvent(dpy, -1, x1, y1, 0)
        x.XSync(dpy, 0)
        time.sleep(0.2)
        xtst.XTestFakeButtonEvent(dpy, 1, 1, 0)
        x.XSync(dpy, 0)
        time.sleep(0.3)
        for i in range(1, 11):
            xtst.XTestFakeMotionEvent(dpy, -1, x1 + (x2 - x1) * i // 10, y1 + (y2 - y1) * i // 10, 0)
            x.XSync(dpy, 0)
            time.sleep(0.05)
        time.sleep(0.2)
        xtst.XTestFakeButtonEvent(dpy, 1, 0, 0)
        x.XSync(dpy, 0)
    elif cmd == "window":
        print(json.dumps(describe(argv[2])), flush=True)
    elif cmd == "wm":
        print(json.dumps({"wm": prop(root, "_NET_SUPPORTING_WM_CHECK") is not None}), flush=True)
    elif cmd == "grab":
        mods = sum(MODS[m] for m in argv[2].split(",") if m)
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
        x.XGrabKey(dpy, keycode(argv[3]), mods, root, 0, 1, 1)
        x.XSync(dpy, 0)
        print("grabbed", flush=True)
        signal.sigwait([signal.SIGTERM, signal.SIGINT])
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
