#!/usr/bin/python3
"""What the screen shows of a window, read from the test's X server.

  screen.py watch TITLE SECONDS    waits (up to 60 s) for the top-level window titled TITLE to
                                   be viewable, then reads the screen at a few points near its
                                   edges as fast as it can for SECONDS; prints one JSON object:
                                   {"samples": [[ms since map, [[r, g, b], ...]], ...]}
  screen.py now TITLE              the same points once: {"spots": [[r, g, b], ...]}
  screen.py count TITLE RRGGBB     how many pixels of the window have that colour: {"count": n}
The points keep away from the middle, where a page may draw its mark, name or text.
"""
import ctypes
import json
import sys
import time

import x11
from x11 import Window, XWindowAttributes, dpy, root, x

x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XGetPixel.restype = ctypes.c_ulong
x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x.XDestroyImage.argtypes = [ctypes.c_void_p]
x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(Window)]

ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2
# Fractions of the window's width and height: the sides and the bottom.
POINTS = [(0.05, 0.5), (0.95, 0.5), (0.5, 0.93), (0.08, 0.9), (0.92, 0.9), (0.25, 0.7), (0.75, 0.3)]


def viewable(title):
    win = x11.find(root, title)
    if not win:
        return None
    attrs = XWindowAttributes()
    x.XGetWindowAttributes(dpy, win, ctypes.byref(attrs))
    return (win, attrs) if attrs.map_state == 2 else None


def spots_of(win, attrs):
    ox, oy, child = ctypes.c_int(), ctypes.c_int(), Window()
    x.XTranslateCoordinates(dpy, win, root, 0, 0, ctypes.byref(ox), ctypes.byref(oy), ctypes.byref(child))
    return [(ox.value + int(attrs.width * fx), oy.value + int(attrs.height * fy)) for fx, fy in POINTS]


def read(spots):
    seen = []
    for px, py in spots:
        # The screen as the user sees it: the root window at the window's place.
        img = x.XGetImage(dpy, root, px, py, 1, 1, ALL_PLANES, Z_PIXMAP)
        if not img:
            continue
        p = x.XGetPixel(img, 0, 0)
        x.XDestroyImage(img)
        seen.append([(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF])
    return seen


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def rgb_rows(left, top, w, h):
    """The screen's rectangle as rows of RGB bytes."""
    img = x.XGetImage(dpy, root, left, top, w, h, ALL_PLANES, Z_PIXMAP)
    head = XImage.from_address(img)
    if head.bits_per_pixel != 32:
        raise SystemExit("only 32-bit screens")
    raw = ctypes.string_at(head.data, head.bytes_per_line * h)
    x.XDestroyImage(img)
    rows = []
    for yy in range(h):
        line = raw[yy * head.bytes_per_line: yy * head.bytes_per_line + w * 4]
        px = bytearray(w * 3)
        px[0::3], px[1::3], px[2::3] = line[2::4], line[1::4], line[0::4]  # BGRx to RGB
        rows.append(bytes(px))
    return rows


def count(win, attrs, colour):
    ox, oy, child = ctypes.c_int(), ctypes.c_int(), Window()
    x.XTranslateCoordinates(dpy, win, root, 0, 0, ctypes.byref(ox), ctypes.byref(oy), ctypes.byref(child))
    want = bytes.fromhex(colour)
    n = 0
    for row in rgb_rows(ox.value, oy.value, attrs.width, attrs.height):
        n += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] == want)
    return n


def main(argv):
    cmd, title = argv[1], argv[2]
    end = time.monotonic() + (60 if cmd == "watch" else 5)
    hit = None
    while not hit:
        if time.monotonic() > end:
            raise SystemExit("no window titled " + title)
        hit = viewable(title)
        if not hit:
            time.sleep(0.002)
    mapped = time.monotonic()
    spots = spots_of(*hit)
    if cmd == "now":
        print(json.dumps({"spots": read(spots)}), flush=True)
        return
    if cmd == "count":
        print(json.dumps({"count": count(*hit, argv[3])}), flush=True)
        return
    samples = []
    while time.monotonic() - mapped < float(argv[3]):
        samples.append([round((time.monotonic() - mapped) * 1000), read(spots)])
    print(json.dumps({"samples": samples}), flush=True)


if __name__ == "__main__":
    main(sys.argv)
