// ambrelune-displays: prints the X server's monitors for the display
// profile reader, one line each, primary first, eight TAB-separated fields:
// number, x, y (upwards from the primary's bottom edge), width, height, the
// ICC profile from the root window's _ICC_PROFILE (monitor 0) or
// _ICC_PROFILE_n property in Base64, the colour-space name (empty), the
// monitor's name. Exits 1 with a line on standard error without a display.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Monitor {
  int index;
  long x, y, width, height;
  std::string name;
  bool primary;
};

std::string base64(const unsigned char* data, unsigned long size) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (unsigned long i = 0; i < size; i += 3) {
    std::uint32_t v = std::uint32_t(data[i]) << 16;
    if (i + 1 < size) v |= std::uint32_t(data[i + 1]) << 8;
    if (i + 2 < size) v |= data[i + 2];
    out.push_back(abc[(v >> 18) & 63]);
    out.push_back(abc[(v >> 12) & 63]);
    out.push_back(i + 1 < size ? abc[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < size ? abc[v & 63] : '=');
  }
  return out;
}

std::string profile(Display* dpy, Window root, int index) {
  const std::string name = index == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(index);
  Atom atom = XInternAtom(dpy, name.c_str(), True);
  if (atom == None) return {};
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // At most 16 MiB (the length counts 32-bit units).
  if (XGetWindowProperty(dpy, root, atom, 0, 4L << 20, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success || !data)
    return {};
  std::string out = format == 8 ? base64(data, count) : std::string();
  XFree(data);
  return out;
}

std::string clean(std::string s) {
  for (auto& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the X display\n");
    return 1;
  }
  Window root = DefaultRootWindow(dpy);
  std::vector<Monitor> monitors;
  int event_base, error_base;
  if (XRRQueryExtension(dpy, &event_base, &error_base)) {
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(dpy, root, True, &n);
    for (int i = 0; i < n; ++i) {
      char* name = XGetAtomName(dpy, info[i].name);
      monitors.push_back({i, info[i].x, info[i].y, info[i].width, info[i].height, name ? name : "", info[i].primary != 0});
      if (name) XFree(name);
    }
    if (info) XRRFreeMonitors(info);
  }
  if (monitors.empty()) {
    Screen* s = DefaultScreenOfDisplay(dpy);
    monitors.push_back({0, 0, 0, WidthOfScreen(s), HeightOfScreen(s), "", true});
  }
  std::size_t primary = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].primary) {
      primary = i;
      break;
    }
  std::vector<Monitor> ordered = {monitors[primary]};
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (i != primary) ordered.push_back(monitors[i]);
  const Monitor& p = ordered.front();
  for (const auto& m : ordered) {
    const long x = m.x - p.x;
    const long y_up = (p.y + p.height) - (m.y + m.height);
    std::printf("%d\t%ld\t%ld\t%ld\t%ld\t%s\t\t%s\n", m.index, x, y_up, m.width, m.height,
                profile(dpy, root, m.index).c_str(), clean(m.name).c_str());
  }
  XCloseDisplay(dpy);
  return 0;
}
