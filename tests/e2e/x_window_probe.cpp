// A small X client for the end-to-end tests: finds a process's top-level window, reads its size and
// title, sends it the close request a window manager's close button sends, sums up what it shows, and
// copies its page's text as a user would.
//
//   x_window_probe find PID          window id of PID's viewable window titled "tallowmere", or exit 1
//   x_window_probe count PID         number of PID's viewable top-level windows
//   x_window_probe geometry WINDOW   "WIDTHxHEIGHT"
//   x_window_probe close WINDOW      sends WM_DELETE_WINDOW
//   x_window_probe colours WINDOW    "brand=N surface=N page=N" pixel counts
//   x_window_probe icon WINDOW       "WIDTHxHEIGHT" of the window's icon, or exit 1 without one
//   x_window_probe startup WINDOW    "ID TIME": the startup notification id the window carries and its
//                                    user time (of the launch it came forward for), or exit 1 without one
//   x_window_probe time 0            the X server's time now, as a launcher puts it in a startup id
//   x_window_probe text WINDOW       the page's text: Ctrl+A and Ctrl+C in the window, then the clipboard
//                                    as UTF-8, or exit 1 when nothing was copied. The keys go to the
//                                    display's focus, so give each test a display of its own.
//   x_window_probe click WINDOW X Y  a click of the primary button at X, Y in the window, as a user makes
//                                    one (through the X server, with the keyboard focus on the window)
//   x_window_probe key WINDOW NAME   a press of the key named NAME ("Return", "a"), likewise

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

Display* display = nullptr;

long property_cardinal(Window window, const char* name) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return -1;
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                         &data) == Success &&
      data != nullptr && count == 1 && format == 32) {
    value = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return value;
}

std::string property_text(Window window, const char* name) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return "";
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, atom, 0, 1024, False, XInternAtom(display, "UTF8_STRING", False),
                         &type, &format, &count, &remaining, &data) == Success &&
      data != nullptr && format == 8) {
    text.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return text;
}

std::string window_title(Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(display, window, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

bool viewable(Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

std::vector<Window> windows_of(long pid) {
  std::vector<Window> found;
  Window root_return, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
    return found;
  for (unsigned i = 0; i < count; ++i) {
    if (property_cardinal(children[i], "_NET_WM_PID") == pid && viewable(children[i]))
      found.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
}

int icon(Window window) {
  const Atom atom = XInternAtom(display, "_NET_WM_ICON", True);
  if (atom == None) return 1;
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  int status = 1;
  if (XGetWindowProperty(display, window, atom, 0, 2, False, XA_CARDINAL, &type, &format, &count, &remaining,
                         &data) == Success &&
      data != nullptr && count == 2 && format == 32) {
    const auto* size = reinterpret_cast<const unsigned long*>(data);
    std::printf("%lux%lu\n", size[0], size[1]);
    status = 0;
  }
  if (data != nullptr) XFree(data);
  return status;
}

int startup(Window window) {
  const std::string id = property_text(window, "_NET_STARTUP_ID");
  if (id.empty()) return 1;
  std::printf("%s %ld\n", id.c_str(), property_cardinal(window, "_NET_WM_USER_TIME"));
  return 0;
}

int colours(Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 1;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return 1;
  long brand = 0, surface = 0, page = 0;
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      if (r < 60 && g > 150 && b > 100) ++brand;  // the green-to-cyan gradient
      if (std::abs(r - 0x1A) <= 2 && std::abs(g - 0x1D) <= 2 && std::abs(b - 0x20) <= 2) ++surface;
      if (std::abs(r - 0x11) <= 2 && std::abs(g - 0x13) <= 2 && std::abs(b - 0x15) <= 2) ++page;
    }
  }
  XDestroyImage(image);
  std::printf("brand=%ld surface=%ld page=%ld\n", brand, surface, page);
  return 0;
}

// Waits up to thirty seconds (a loaded machine is slow, a broken one never answers) for an event of this
// type on this window.
bool wait_for_event(Window window, int type, XEvent& event) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!XCheckTypedWindowEvent(display, window, type, &event)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    XPending(display);
  }
  return true;
}

// The server's time: that of the event a change of a property of our own makes.
int server_time() {
  const Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, own, PropertyChangeMask);
  const Atom atom = XInternAtom(display, "X_WINDOW_PROBE_TIME", False);
  XChangeProperty(display, own, atom, XA_STRING, 8, PropModeReplace, nullptr, 0);
  XEvent event;
  if (!wait_for_event(own, PropertyNotify, event)) return 1;
  std::printf("%lu\n", event.xproperty.time);
  return 0;
}

void press(KeySym symbol, bool down) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
}

// The window takes the keyboard focus, as a user's click on it gives it.
void focus(Window window) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
}

int click(Window window, int x, int y) {
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) return 1;
  int root_x = 0, root_y = 0;
  Window child;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child))
    return 1;
  focus(window);
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  return 0;
}

int key(Window window, const char* name) {
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) return 1;
  const KeySym symbol = XStringToKeysym(name);
  if (symbol == NoSymbol) return 2;
  focus(window);
  press(symbol, true);
  press(symbol, false);
  XSync(display, False);
  return 0;
}

int text(Window window) {
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) return 1;
  const Window root = DefaultRootWindow(display);
  const Window own = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom property = XInternAtom(display, "X_WINDOW_PROBE_TEXT", False);

  // Holding the clipboard first makes the page's copy show: this client loses it then.
  XSetSelectionOwner(display, clipboard, own, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != own) return 1;

  // The web view holds the window's keyboard focus from the start, so no click is needed (a click into
  // a page whose text was already selected made every second copy come back empty).
  focus(window);
  press(XK_Control_L, true);
  press(XK_a, true);
  press(XK_a, false);
  press(XK_c, true);
  press(XK_c, false);
  press(XK_Control_L, false);
  XSync(display, False);

  XEvent event;
  if (!wait_for_event(own, SelectionClear, event)) return 1;
  XConvertSelection(display, clipboard, utf8, property, own, CurrentTime);
  if (!wait_for_event(own, SelectionNotify, event) || event.xselection.property == None) return 1;

  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  int status = 1;
  if (XGetWindowProperty(display, own, property, 0, LONG_MAX / 4, True, utf8, &type, &format, &count,
                         &remaining, &data) == Success &&
      data != nullptr && type == utf8 && format == 8) {
    std::fwrite(data, 1, count, stdout);
    status = 0;
  }
  if (data != nullptr) XFree(data);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const std::string command = argv[1];
  const unsigned long argument = std::strtoul(argv[2], nullptr, 0);

  if (command == "find" || command == "count") {
    const auto windows = windows_of(static_cast<long>(argument));
    if (command == "count") {
      std::printf("%zu\n", windows.size());
      return 0;
    }
    for (const Window window : windows) {
      if (window_title(window) == "tallowmere") {
        std::printf("%lu\n", window);
        return 0;
      }
    }
    return 1;
  }
  const Window window = argument;
  if (command == "geometry") {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 1;
    std::printf("%dx%d\n", attributes.width, attributes.height);
    return 0;
  }
  if (command == "close") {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
  }
  if (command == "colours") return colours(window);
  if (command == "icon") return icon(window);
  if (command == "startup") return startup(window);
  if (command == "time") return server_time();
  if (command == "text") return text(window);
  if (command == "click" && argc == 5) return click(window, std::atoi(argv[3]), std::atoi(argv[4]));
  if (command == "key" && argc == 4) return key(window, argv[3]);
  return 2;
}
