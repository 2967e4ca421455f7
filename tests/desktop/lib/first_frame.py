#!/usr/bin/python3
"""What the screen shows of a window from the moment it is mapped.

  first_frame.py TITLE SECONDS     waits (up to 60 s) for the top-level window titled TITLE to
                                   be viewable, then reads the screen at a few points near its
                                   edges as fast as it can for SECONDS; prints one JSON object:
                                   {"samples": [[ms since map, [[r, g, b], ...]], ...]}
The points keep away from the middle, where a splash may draw its mark and name.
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


def main(argv):
    title, seconds = argv[1], float(argv[2])
    end = time.monotonic() + 60
    hit = None
    while not hit:
        if time.monotonic() > end:
            raise SystemExit("no window titled " + title)
        hit = viewable(title)
        if not hit:
            time.sleep(0.002)
    win, attrs = hit
    mapped = time.monotonic()
    ox, oy, child = ctypes.c_int(), ctypes.c_int(), Window()
    x.XTranslateCoordinates(dpy, win, root, 0, 0, ctypes.byref(ox), ctypes.byref(oy), ctypes.byref(child))
    spots = [(ox.value + int(attrs.width * fx), oy.value + int(attrs.height * fy)) for fx, fy in POINTS]
    samples = []
    while time.monotonic() - mapped < seconds:
        seen = []
        for px, py in spots:
            # The screen as the user sees it: the root window at the window's place.
            img = x.XGetImage(dpy, root, px, py, 1, 1, ALL_PLANES, Z_PIXMAP)
            if not img:
                continue
            p = x.XGetPixel(img, 0, 0)
            x.XDestroyImage(img)
            seen.append([(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF])
        samples.append([round((time.monotonic() - mapped) * 1000), seen])
    print(json.dumps({"samples": samples}), flush=True)


if __name__ == "__main__":
    main(sys.argv)
