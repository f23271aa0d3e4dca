// Waits until a top-level window with the given title is mapped on the X display, then asks it
// to close the way a window manager does (WM_DELETE_WINDOW). Exit status 0 once the request is
// sent, 1 when no such window appeared in time.
//
//   x11_close_window <title> <timeout in milliseconds>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Reads the window's _NET_WM_NAME property as UTF8_STRING, asking for at most 1024 32-bit units,
// so a longer title comes back cut short. When the request fails or returns no data, the title is
// empty; returned data is released with XFree.
std::string window_title(Display* display, Window window) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count,
                         &remaining, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// Depth-first search below window. The window itself is tested before its children, and children
// are visited in XQueryTree order, so the first viewable window with an exactly equal title wins.
// IsViewable requires the window and all its ancestors to be mapped. A failed XGetWindowAttributes
// skips the test, but the children are still searched.
Window find_mapped(Display* display, Window window, const std::string& title) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
      window_title(display, window) == title)
    return window;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
  Window found = None;
  // The loop stops at the first hit, so the remaining subtrees are not walked.
  for (unsigned int i = 0; i < count && found == None; ++i) found = find_mapped(display, children[i], title);
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <title> <timeout-ms>\n", argv[0]);
    return 2;
  }
  const std::string title = argv[1];
  // atoi yields 0 for text that is not a number, which puts the deadline at now. A single search
  // is then made before giving up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  Window window = None;
  // The whole tree is searched again every 50 ms. The deadline is checked only after a failed
  // search, so at least one search always runs.
  while ((window = find_mapped(display, DefaultRootWindow(display), title)) == None) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "no mapped window titled \"%s\"\n", title.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XEvent event{};
  // A WM_PROTOCOLS client message with format 32 and WM_DELETE_WINDOW in the first long, as the
  // ICCCM lays out. The client decides whether to close, so exit status 0 only means that the
  // request was sent.
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With propagate False and an empty event mask, the event goes to the client that created the
  // window.
  XSendEvent(display, window, False, NoEventMask, &event);
  // Pushes the buffered request to the server before the connection is closed.
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
