/*
 * Opens and closes Xlib connections whose errors are recorded per connection, and reads windows,
 * stacking order, displays and application names over them. openConnection installs the
 * process-wide error handler once and registers the connection; recordError then stores its first
 * error code there, and an ErrorTrap clears and reads that code. The window queries run under
 * traps because a window can vanish between two requests, which then ends in a false or empty
 * result. Connections opened here must end in closeConnection, which also removes the registry
 * entry.
 */
#include "x11_common.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#ifdef ORU_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif

#include <fstream>
#include <mutex>
#include <unordered_map>

namespace oru::desktop::x11 {
namespace {

// The errors of the layer's own connections; other connections go to the previous handler
// (Xlib's default one ends the process, which stays the behaviour for them).
std::mutex& registryMutex() {
  // Allocated once and never freed, so the error handler can still lock it while static objects
  // are destroyed at exit.
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<::Display*, int>& registry() {
  static auto* r = new std::unordered_map<::Display*, int>;
  return *r;
}
XErrorHandler previousHandler = nullptr;
// The connection this thread is closing: it leaves the registry before it is closed, since
// another thread's new connection may get its address as soon as Xlib frees it.
thread_local ::Display* closing = nullptr;

// Xlib calls this on whichever thread reads the error from the connection, in the middle of
// another Xlib call, so it must not send requests itself.
int recordError(::Display* dpy, XErrorEvent* event) {
  if (dpy == closing) return 0;  // errors of a connection's last requests are of no use
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(dpy);
    if (it != registry().end()) {
      // Only the first code is kept, as later errors often follow from it: BadWindow and then
      // BadDrawable is reported as BadWindow.
      if (it->second == 0) it->second = event->error_code;
      return 0;
    }
  }
  return previousHandler ? previousHandler(dpy, event) : 0;
}

int takeError(::Display* dpy, bool clear) {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto it = registry().find(dpy);
  if (it == registry().end()) return 0;
  int code = it->second;
  if (clear) it->second = 0;
  return code;
}

bool readProperty(::Display* dpy, ::Window xid, Atom property, Atom type, std::vector<unsigned char>& data,
                  Atom* actualType = nullptr, int* format = nullptr) {
  Atom actual = None;
  int actualFormat = 0;
  unsigned long items = 0, after = 0;
  unsigned char* raw = nullptr;
  // The length counts 32-bit units, so 1 << 16 reads at most 256 KiB of the property.
  if (XGetWindowProperty(dpy, xid, property, 0, 1 << 16, False, type, &actual, &actualFormat, &items, &after,
                         &raw) != Success) {
    return false;
  }
  // A missing property gives Success with type None. On a type mismatch the server names the
  // actual type but sends no data, so both cases count as not found.
  bool ok = actual != None && (type == AnyPropertyType || actual == type);
  if (ok) {
    // Xlib delivers 32-bit items as long, which is 8 bytes on 64-bit Linux: three such items fill
    // 24 bytes there. Callers therefore step through this data as long.
    size_t unit = actualFormat == 8 ? 1 : actualFormat == 16 ? sizeof(short) : sizeof(long);
    data.assign(raw, raw + items * unit);
    if (actualType) *actualType = actual;
    if (format) *format = actualFormat;
  }
  if (raw) XFree(raw);
  return ok;
}

// A Latin-1 byte is its own code point, so 0x80 and up takes two UTF-8 bytes: 0xE9 gives 0xC0 | 3
// = 0xC3, then 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(const std::vector<unsigned char>& in) {
  std::string out;
  for (unsigned char c : in) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Tries the EWMH title, which is UTF-8 by definition, before the older WM_NAME, whose type names
// its encoding. An empty _NET_WM_NAME still counts as a title and ends the search.
std::optional<std::string> windowTitle(::Display* dpy, const Atoms& atoms, ::Window xid) {
  std::vector<unsigned char> data;
  if (readProperty(dpy, xid, atoms.netWmName, atoms.utf8String, data))
    return std::string(data.begin(), data.end());
  Atom type = None;
  int format = 0;
  if (!readProperty(dpy, xid, atoms.wmName, AnyPropertyType, data, &type, &format) || format != 8)
    return std::nullopt;
  if (type == atoms.utf8String) return std::string(data.begin(), data.end());
  if (type == XA_STRING) return latin1ToUtf8(data);
  // Compound text and other encodings: let Xlib convert.
  XTextProperty prop;
  prop.value = data.data();
  prop.encoding = type;
  prop.format = format;
  prop.nitems = data.size();
  char** list = nullptr;
  int count = 0;
  std::optional<std::string> title;
  // A positive result counts characters that could not be converted but still comes with a list;
  // negative results are failures.
  if (Xutf8TextPropertyToTextList(dpy, &prop, &list, &count) >= Success && list) {
    title = std::string();
    for (int i = 0; i < count; ++i) *title += list[i];
    XFreeStringList(list);
  }
  return title;
}

}  // namespace

// XInitThreads has to come before other Xlib calls for its locking to work, hence the call ahead
// of XOpenDisplay. Running once also keeps previousHandler from being replaced by recordError
// itself, which would recurse for unregistered connections.
void initThreads() {
  static std::once_flag once;
  std::call_once(once, []() {
    XInitThreads();
    previousHandler = XSetErrorHandler(recordError);
  });
}

::Display* openConnection(const char* displayName) {
  initThreads();
  ::Display* dpy = XOpenDisplay(displayName);
  if (!dpy) return nullptr;
  std::lock_guard<std::mutex> lock(registryMutex());
  registry()[dpy] = 0;
  return dpy;
}

void closeConnection(::Display* dpy) {
  if (!dpy) return;
  // Brings in the errors of earlier requests while the connection is still registered, so they do
  // not reach the previous handler.
  XSync(dpy, False);
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(dpy);
  }
  closing = dpy;
  XCloseDisplay(dpy);
  closing = nullptr;
}

// An error recorded earlier would otherwise be blamed on the requests that follow. Traps on one
// connection share a single slot, so an inner trap erases what an outer one has not read yet.
ErrorTrap::ErrorTrap(::Display* dpy) : dpy_(dpy) { takeError(dpy_, true); }

int ErrorTrap::sync() {
  XSync(dpy_, False);
  return takeError(dpy_, true);
}

// Enough after a request with a reply, since the server sends the error in place of that reply;
// one-way requests need sync().
int ErrorTrap::peek() const { return takeError(dpy_, false); }

Atoms::Atoms(::Display* dpy) {
  const char* names[] = {"_NET_WM_NAME",        "UTF8_STRING",
                         "WM_NAME",             "_NET_WM_PID",
                         "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP",
                         "_NET_CLIENT_LIST_STACKING"};
  Atom atoms[7];
  // Interns all names in one round trip. The assignments below rely on the order of the names, so
  // a new atom changes both places and the count.
  XInternAtoms(dpy, const_cast<char**>(names), 7, False, atoms);
  netWmName = atoms[0];
  utf8String = atoms[1];
  wmName = atoms[2];
  netWmPid = atoms[3];
  netWmWindowType = atoms[4];
  netWmWindowTypeDesktop = atoms[5];
  netClientListStacking = atoms[6];
}

// A late error in the property reads also returns false, with out already filled, so out counts
// only after true.
bool describeWindow(::Display* dpy, const Atoms& atoms, ::Window xid, WindowFacts& out, bool properties) {
  ErrorTrap trap(dpy);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, xid, &attrs) || trap.peek() != 0) return false;
  // InputOnly windows have no pixels, and override-redirect ones, typically menus and tooltips,
  // bypass the window manager.
  if (attrs.c_class == InputOnly || attrs.override_redirect) return false;
  int x = 0, y = 0;
  ::Window child = None;
  // The attributes give a position relative to the parent, which is a frame under a reparenting
  // window manager, so the origin is translated to the root.
  if (!XTranslateCoordinates(dpy, xid, attrs.root, 0, 0, &x, &y, &child)) return false;
  out = WindowFacts{};
  out.id = static_cast<uint32_t>(xid);
  out.frame = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(attrs.width),
               static_cast<double>(attrs.height)};
  out.onScreen = attrs.map_state == IsViewable;
  out.depth = attrs.depth;
  out.visual = attrs.visual;
  if (!properties) return trap.peek() == 0;  // both requests had replies: no sync needed
  out.title = windowTitle(dpy, atoms, xid);
  std::vector<unsigned char> data;
  if (readProperty(dpy, xid, atoms.netWmPid, XA_CARDINAL, data) && data.size() >= sizeof(long)) {
    out.pid = static_cast<int32_t>(*reinterpret_cast<const long*>(data.data()));
  }
  if (readProperty(dpy, xid, atoms.netWmWindowType, XA_ATOM, data)) {
    const long* types = reinterpret_cast<const long*>(data.data());
    for (size_t i = 0; i < data.size() / sizeof(long); ++i)
      out.isDesktop = out.isDesktop || static_cast<Atom>(types[i]) == atoms.netWmWindowTypeDesktop;
  }
  return trap.sync() == 0;
}

std::vector<::Window> stackingOrder(::Display* dpy, const Atoms& atoms) {
  std::vector<::Window> out;
  ::Window root = DefaultRootWindow(dpy);
  std::vector<unsigned char> data;
  ErrorTrap trap(dpy);
  // With an EWMH window manager its client list in stacking order (bottom to top) names the
  // application windows; a bare server's root children are those windows themselves.
  if (readProperty(dpy, root, atoms.netClientListStacking, XA_WINDOW, data) && !data.empty()) {
    const long* ids = reinterpret_cast<const long*>(data.data());
    // Testing before the decrement lets the unsigned index stop at 0 without wrapping; ids 1, 2, 3
    // from bottom to top come out as 3, 2, 1.
    for (size_t i = data.size() / sizeof(long); i-- > 0;) out.push_back(static_cast<::Window>(ids[i]));
    return out;
  }
  ::Window rootReturn = None, parent = None;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &count)) {
    // XQueryTree also lists children bottom to top, hence the same reversal.
    for (unsigned int i = count; i-- > 0;) out.push_back(children[i]);
    if (children) XFree(children);
  }
  trap.sync();
  return out;
}

std::vector<oru::desktop::Display> listDisplays(::Display* dpy) {
  std::vector<oru::desktop::Display> out;
#ifdef ORU_HAVE_XRANDR
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (XRRQueryExtension(dpy, &eventBase, &errorBase) && XRRQueryVersion(dpy, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
    std::vector<XRRMonitorInfo*> ordered;
    for (int i = 0; i < count; ++i)
      if (monitors[i].primary) ordered.push_back(&monitors[i]);
    for (int i = 0; i < count; ++i)
      if (!monitors[i].primary) ordered.push_back(&monitors[i]);
    for (auto* m : ordered) {
      oru::desktop::Display d;
      // Ids are places in the primary-first order: if the second monitor is primary, it gets id 1
      // and the first one id 2.
      d.id = static_cast<uint32_t>(out.size() + 1);
      d.frame = {static_cast<double>(m->x), static_cast<double>(m->y), static_cast<double>(m->width),
                 static_cast<double>(m->height)};
      char* name = m->name != None ? XGetAtomName(dpy, m->name) : nullptr;
      d.name = name ? name : "X11 screen " + std::to_string(out.size());
      if (name) XFree(name);
      out.push_back(d);
    }
    if (monitors) XRRFreeMonitors(monitors);
    // An empty monitor list falls through to one display per X screen.
    if (!out.empty()) return out;
  }
#endif
  for (int s = 0; s < ScreenCount(dpy); ++s) {
    oru::desktop::Display d;
    d.id = static_cast<uint32_t>(s + 1);
    d.frame = {0, 0, static_cast<double>(DisplayWidth(dpy, s)), static_cast<double>(DisplayHeight(dpy, s))};
    d.name = "X11 screen " + std::to_string(s);
    out.push_back(d);
  }
  return out;
}

std::string applicationName(::Display* dpy, ::Window xid, int32_t pid) {
  ErrorTrap trap(dpy);
  XClassHint hint{nullptr, nullptr};
  std::string name;
  if (XGetClassHint(dpy, xid, &hint)) {
    if (hint.res_class) name = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  trap.sync();
  // A pid of 0 means unknown. The kernel cuts comm to 15 characters, so it is only the second
  // choice, and a failed open leaves the name empty.
  if (name.empty() && pid > 0) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, name);
  }
  return name;
}

}  // namespace oru::desktop::x11
