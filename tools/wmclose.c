/* Asks a window to close the way a window manager does: a WM_PROTOCOLS client message
 * carrying WM_DELETE_WINDOW. `xdotool windowclose` destroys the window instead, which the
 * program sees as an X error rather than a request to quit.
 *
 * Usage: wmclose WINDOW_ID   (decimal or 0x-prefixed hexadecimal; the display from $DISPLAY)
 */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
    return 2;
  }
  char* end = NULL;
  unsigned long id = strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0' || id == 0) {
    fprintf(stderr, "wmclose: not a window id: %s\n", argv[1]);
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fprintf(stderr, "wmclose: cannot open display %s\n", XDisplayName(NULL));
    return 1;
  }
  XEvent ev = {0};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = (Window)id;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(dpy, (Window)id, False, NoEventMask, &ev);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  if (sent == 0) {
    fprintf(stderr, "wmclose: XSendEvent failed for window %s\n", argv[1]);
    return 1;
  }
  return 0;
}
