// Renders the product mark (an SVG) as a square PNG of the given size, for the package's
// icon theme folders. Build-time tool; GdkPixbuf's SVG loader does the drawing.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MARK.svg SIZE OUT.png\n", argv[0]);
    return 2;
  }
  const int size = std::atoi(argv[2]);
  if (size <= 0 || size > 4096) {
    std::fprintf(stderr, "bad size %s\n", argv[2]);
    return 2;
  }
  GError* err = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, FALSE, &err);
  if (!pixbuf) {
    std::fprintf(stderr, "%s: %s (is GdkPixbuf's SVG loader, librsvg2-common, installed?)\n",
                 argv[1], err ? err->message : "cannot load");
    return 1;
  }
  const bool saved = gdk_pixbuf_save(pixbuf, argv[3], "png", &err, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::fprintf(stderr, "%s: %s\n", argv[3], err ? err->message : "cannot save");
    return 1;
  }
  return 0;
}
