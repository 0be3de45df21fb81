/* The image benchmark's baseline: decoding a PNG with gdk-pixbuf, nothing else. Reads the file
 * once, then decodes it `runs` times from memory (a loader fed the whole file, closed, its
 * pixbuf taken) and prints the median milliseconds of one decode. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <image> <runs>\n", argv[0]);
    return 2;
  }
  gchar* data = NULL;
  gsize size = 0;
  g_autoptr(GError) error = NULL;
  if (!g_file_get_contents(argv[1], &data, &size, &error)) {
    fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  int runs = atoi(argv[2]);
  if (runs < 1) runs = 1;
  double* times = g_new(double, runs);
  guint64 checksum = 0;
  for (int i = 0; i < runs; ++i) {
    gint64 start = g_get_monotonic_time();
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (!loader || !gdk_pixbuf_loader_write(loader, (const guchar*)data, size, &error) ||
        !gdk_pixbuf_loader_close(loader, &error)) {
      fprintf(stderr, "%s\n", error ? error->message : "no loader");
      return 1;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    checksum += pixels[gdk_pixbuf_get_byte_length(pixbuf) - 1];
    times[i] = (double)(g_get_monotonic_time() - start) / 1000.0;
  }
  qsort(times, (size_t)runs, sizeof *times, compare);
  printf("{\"ms\": %.3f, \"checksum\": %llu}\n", times[runs / 2], (unsigned long long)checksum);
  g_free(times);
  g_free(data);
  return 0;
}
