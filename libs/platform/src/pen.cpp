#include "quorvantis/platform/pen.h"

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace quorvantis::platform::pen {
namespace {

constexpr std::uint32_t kLeftDown = 1, kLeftUp = 2, kMoved = 5, kLeftDragged = 6;

std::optional<double> value(std::span<const std::optional<double>> values, const std::optional<Axis>& axis) {
  if (!axis || axis->number < 0 || static_cast<std::size_t>(axis->number) >= values.size()) return std::nullopt;
  return values[static_cast<std::size_t>(axis->number)];
}

// The axis value as a fraction of its range, 0 … 1.
std::optional<double> fraction(std::span<const std::optional<double>> values, const std::optional<Axis>& axis) {
  auto v = value(values, axis);
  if (!v || !(axis->max > axis->min)) return std::nullopt;
  return (*v - axis->min) / (axis->max - axis->min);
}

}  // namespace

Device describe(int id, std::string_view name, std::span<const Label> labels) {
  Device d;
  d.id = id;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  d.eraser = lower.find("eraser") != std::string::npos;
  for (const auto& l : labels) {
    if (l.name == "Abs Pressure") d.pressure = l.axis;
    else if (l.name == "Abs Tilt X") d.tilt_x = l.axis;
    else if (l.name == "Abs Tilt Y") d.tilt_y = l.axis;
    else if (l.name == "Abs Wheel" || l.name == "Abs Rotation") d.rotation = l.axis;
  }
  return d;
}

std::vector<tablet::RawEvent> Mapper::map(const Device& device, Kind kind, bool button_held,
                                          std::span<const std::optional<double>> values) {
  std::vector<tablet::RawEvent> out;
  const std::uint32_t type = kind == Kind::Press ? kLeftDown
                             : kind == Kind::Release ? kLeftUp
                             : button_held ? kLeftDragged
                                           : kMoved;
  if (!device.is_pen()) {
    if (pen_) out.push_back(tablet::RawEvent{tablet::kTabletProximity, 0, 0, 0, 0, 0, 1, false});
    pen_.reset();
    out.push_back(tablet::RawEvent{type, 0, 0, 0, 0, 0, 0, false});
    return out;
  }
  if (pen_ != device.id) {
    pen_ = device.id;
    out.push_back(tablet::RawEvent{tablet::kTabletProximity, 0, 0, 0, 0, 0, device.eraser ? 3u : 1u, true});
  }
  tablet::RawEvent e{type, 1, 0, 0, 0, 0, 0, false};
  e.pressure = static_cast<float>(fraction(values, device.pressure).value_or(1.0));
  if (auto t = fraction(values, device.tilt_x)) e.tilt_x = *t * 2.0 - 1.0;
  if (auto t = fraction(values, device.tilt_y)) e.tilt_y = *t * 2.0 - 1.0;
  if (auto r = fraction(values, device.rotation)) e.rotation = static_cast<float>(*r * 360.0);
  out.push_back(e);
  return out;
}

Listener::Listener(std::shared_ptr<tablet::StylusFeed> feed) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  int opcode, event, error, major = 2, minor = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) || XIQueryVersion(dpy, &major, &minor) != Success) {
    XCloseDisplay(dpy);
    return;
  }
  std::map<int, Device> devices;
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(dpy, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    std::vector<Label> labels;
    for (int c = 0; c < info[i].num_classes; ++c) {
      if (info[i].classes[c]->type != XIValuatorClass) continue;
      auto* v = reinterpret_cast<XIValuatorClassInfo*>(info[i].classes[c]);
      char* label = v->label ? XGetAtomName(dpy, v->label) : nullptr;
      if (label) {
        labels.push_back(Label{label, Axis{v->number, v->min, v->max}});
        XFree(label);
      }
    }
    devices[info[i].deviceid] = describe(info[i].deviceid, info[i].name ? info[i].name : "", labels);
  }
  if (info) XIFreeDeviceInfo(info);

  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
  XFlush(dpy);

  try {
    thread_ = std::thread([dpy, opcode, devices = std::move(devices), feed, stop = stop_]() {
      tablet::State state;
      Mapper mapper;
      std::map<int, bool> held;
      const auto sink = tablet::feed_sink(feed);
      pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
      while (!stop->load()) {
        if (XPending(dpy) == 0) {
          ::poll(&pfd, 1, 100);
          continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode || !XGetEventData(dpy, &ev.xcookie))
          continue;
        auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
        auto it = devices.find(raw->sourceid);
        if (it != devices.end()) {
          Kind kind = ev.xcookie.evtype == XI_RawButtonPress     ? Kind::Press
                      : ev.xcookie.evtype == XI_RawButtonRelease ? Kind::Release
                                                                 : Kind::Motion;
          if (kind == Kind::Press) held[raw->sourceid] = true;
          if (kind == Kind::Release) held[raw->sourceid] = false;
          std::vector<std::optional<double>> values;
          const double* v = raw->valuators.values;
          for (int i = 0; i < raw->valuators.mask_len * 8; ++i) {
            if (static_cast<std::size_t>(i) >= values.size()) values.resize(static_cast<std::size_t>(i) + 1);
            if (XIMaskIsSet(raw->valuators.mask, i)) values[static_cast<std::size_t>(i)] = *v++;
          }
          for (const auto& e : mapper.map(it->second, kind, held[raw->sourceid], values))
            tablet::deliver(sink, state.handle(e));
        }
        XFreeEventData(dpy, &ev.xcookie);
      }
      XCloseDisplay(dpy);
    });
  } catch (const std::system_error&) {
    XCloseDisplay(dpy);
  }
}

Listener::~Listener() {
  stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace quorvantis::platform::pen
