/* Marks the moment a program first hands a frame to the X server, for start-up figures that
 * end at the first presented frame rather than at the process exit (whose teardown differs
 * from program to program).
 *
 * Loaded with LD_PRELOAD into the measured program. Software drivers such as lavapipe present
 * an image by drawing it into the window with xcb_put_image, which this wraps: after the first
 * call returns, the CLOCK_REALTIME time in nanoseconds is written to the file named by
 * CORVANE_FIRST_PRESENT_FILE, and nothing else changes. The caller compares it with its own
 * clock reading taken before it started the program. A driver that presents another way
 * (a GPU's Present extension) leaves the file unwritten, and the caller falls back to wall time.
 *
 * With CORVANE_FIRST_PRESENT_EXIT set, the process ends with status 0 right after the mark: the
 * way to time the start-up of a program that otherwise draws until its window is closed.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xproto.h>

typedef xcb_void_cookie_t (*put_image_fn)(xcb_connection_t*, uint8_t, xcb_drawable_t,
                                          xcb_gcontext_t, uint16_t, uint16_t, int16_t, int16_t,
                                          uint8_t, uint8_t, uint32_t, const uint8_t*);

/* Presents come from the driver's queue and the program's thread; the first one wins. */
static int marked;

static void markFirstPresent(void) {
  if (__atomic_exchange_n(&marked, 1, __ATOMIC_SEQ_CST)) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const char* path = getenv("CORVANE_FIRST_PRESENT_FILE");
  if (path == NULL) return;
  FILE* out = fopen(path, "w");
  if (out == NULL) return;
  fprintf(out, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fclose(out);
  if (getenv("CORVANE_FIRST_PRESENT_EXIT") != NULL) _exit(0);
}

/* The real xcb_put_image. RTLD_NEXT searches only the objects loaded after this one in the
 * global scope; a program that opens libxcb itself with dlopen (vkcube does, on Debian 13) has
 * it in a local scope of its own, where only a handle to the library reaches it. */
static put_image_fn realPutImage(void) {
  static put_image_fn next;
  put_image_fn found = __atomic_load_n(&next, __ATOMIC_ACQUIRE);
  if (found != NULL) return found;
  found = (put_image_fn)dlsym(RTLD_NEXT, "xcb_put_image");
  if (found == NULL) {
    void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (xcb != NULL) found = (put_image_fn)dlsym(xcb, "xcb_put_image");
  }
  if (found == NULL) {
    fputs("first_present: the real xcb_put_image was not found\n", stderr);
    abort();
  }
  __atomic_store_n(&next, found, __ATOMIC_RELEASE);
  return found;
}

xcb_void_cookie_t xcb_put_image(xcb_connection_t* c, uint8_t format, xcb_drawable_t drawable,
                                xcb_gcontext_t gc, uint16_t width, uint16_t height, int16_t dst_x,
                                int16_t dst_y, uint8_t left_pad, uint8_t depth, uint32_t data_len,
                                const uint8_t* data) {
  put_image_fn next = realPutImage();
  xcb_void_cookie_t cookie =
      next(c, format, drawable, gc, width, height, dst_x, dst_y, left_pad, depth, data_len, data);
  markFirstPresent();
  return cookie;
}
