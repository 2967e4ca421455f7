#!/usr/bin/python3
"""Saves the test X server's whole screen as a PNG: xshot.py PATH

The picture is read from the X server, so it shows what the window really drew."""
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

root = Gdk.get_default_root_window()
shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
if shot is None:
    sys.exit("could not read the screen")
shot.savev(sys.argv[1], "png", [], [])
