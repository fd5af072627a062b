#include "quorvantis/platform/screen_capture.h"

#include <pthread.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "quorvantis/base/par.h"

namespace quorvantis::platform {
namespace screen_picker {

std::expected<void, std::string> ScreenImage::validate() const {
  const std::uint64_t pixels = std::uint64_t{pixel_width} * pixel_height;
  if (pixels == 0 || pixels > kMaxPixels) return std::unexpected(std::string("Screen image is too large or empty"));
  auto bad = [](float v) { return !std::isfinite(v); };
  if (rgba.size() != pixels * 4 || bad(x) || bad(y) || bad(width) || bad(height) || std::fabs(x) > 1'000'000.0f ||
      std::fabs(y) > 1'000'000.0f || !(width > 0) || !(height > 0) || width > 65535.0f || height > 65535.0f ||
      (icc && icc->size() > kMaxProfile))
    return std::unexpected(std::string("Invalid screen image geometry"));
  return {};
}

}  // namespace screen_picker

namespace screen_color {
namespace {

constexpr std::uint64_t kMaxRowPadding = 4096;
constexpr std::uint64_t kMaxRows = 268'435'456;
constexpr std::size_t kMaxMonitors = 16;

std::int32_t round_clamped(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::round(v);  // half away from zero
  if (r <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

struct XDisplay {
  Display* dpy = XOpenDisplay(nullptr);
  ~XDisplay() {
    if (dpy) XCloseDisplay(dpy);
  }
};

std::optional<std::vector<std::uint8_t>> read_profile(Display* dpy, Window root, std::size_t index, bool& too_large) {
  const std::string name = index == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(index);
  Atom atom = XInternAtom(dpy, name.c_str(), True);
  if (atom == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // One 32-bit unit past the budget shows a profile that exceeds it.
  if (XGetWindowProperty(dpy, root, atom, 0, static_cast<long>(screen_picker::kMaxProfile / 4 + 1), False,
                         AnyPropertyType, &type, &format, &count, &after, &data) != Success || !data)
    return std::nullopt;
  std::optional<std::vector<std::uint8_t>> out;
  if (format == 8) {
    if (count > screen_picker::kMaxProfile || after > 0)
      too_large = true;
    else if (count > 0)
      out.emplace(data, data + count);
  }
  XFree(data);
  return out;
}

}  // namespace

std::expected<std::uint64_t, std::string> checked_stride(std::uint64_t width, std::uint64_t height,
                                                         std::uint64_t bytes_per_row) {
  const bool overflow = width != 0 && height > std::numeric_limits<std::uint64_t>::max() / width;
  if (overflow || width * height == 0 || width * height > screen_picker::kMaxPixels)
    return std::unexpected(std::string("Screen capture exceeds the 64 MP memory budget"));
  if (width > (std::numeric_limits<std::uint64_t>::max() >> 2)) return std::unexpected(std::string("Invalid screen row"));
  const std::uint64_t row = width * 4;
  const std::uint64_t most = row > std::numeric_limits<std::uint64_t>::max() - kMaxRowPadding
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : row + kMaxRowPadding;
  if (bytes_per_row < row || bytes_per_row > most) return std::unexpected(std::string("Invalid screen row stride"));
  if ((bytes_per_row != 0 && height > std::numeric_limits<std::uint64_t>::max() / bytes_per_row) ||
      height * bytes_per_row > kMaxRows)
    return std::unexpected(std::string("Screen buffer exceeds the memory budget"));
  return height * bytes_per_row;
}

std::expected<std::array<std::uint8_t, 4>, std::string> channel_positions(AlphaInfo alpha, ByteOrder order) {
  bool last;
  switch (alpha) {
    case AlphaInfo::PremultipliedLast:
    case AlphaInfo::Last:
    case AlphaInfo::NoneSkipLast:
      last = true;
      break;
    case AlphaInfo::PremultipliedFirst:
    case AlphaInfo::First:
    case AlphaInfo::NoneSkipFirst:
      last = false;
      break;
    default:
      return std::unexpected(std::string("Unsupported screen capture alpha layout"));
  }
  bool big;
  switch (order) {
    case ByteOrder::Default:
    case ByteOrder::Little32:
      big = false;
      break;
    case ByteOrder::Big32:
      big = true;
      break;
    default:
      return std::unexpected(std::string("Unsupported screen capture byte order"));
  }
  if (last) return big ? std::array<std::uint8_t, 4>{0, 1, 2, 3} : std::array<std::uint8_t, 4>{3, 2, 1, 0};
  return big ? std::array<std::uint8_t, 4>{1, 2, 3, 0} : std::array<std::uint8_t, 4>{2, 1, 0, 3};
}

std::vector<std::uint8_t> to_rgba(std::span<const std::uint8_t> rows, std::uint32_t width, std::uint32_t height,
                                  std::uint64_t bytes_per_row, AlphaInfo alpha, std::array<std::uint8_t, 4> pos) {
  const bool premultiplied = alpha == AlphaInfo::PremultipliedLast || alpha == AlphaInfo::PremultipliedFirst;
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  // Rows in bands on the pool; each band writes only its own rows.
  base::par::for_each_range(height, 64, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      const std::uint8_t* row = rows.data() + r * bytes_per_row;
      std::uint8_t* dst = out.data() + r * std::size_t{width} * 4;
      for (std::uint32_t x = 0; x < width; ++x, dst += 4) {
        const std::uint8_t* p = row + std::size_t{x} * 4;
        std::uint32_t c[3] = {p[pos[0]], p[pos[1]], p[pos[2]]};
        if (premultiplied) {
          const std::uint32_t a = p[pos[3]];
          for (auto& v : c) {
            if (a == 0) v = 0;
            else if (a != 255) v = std::min<std::uint32_t>(255, (v * 255 + a / 2) / a);
          }
        }
        dst[0] = static_cast<std::uint8_t>(c[0]);
        dst[1] = static_cast<std::uint8_t>(c[1]);
        dst[2] = static_cast<std::uint8_t>(c[2]);
        dst[3] = 255;
      }
    }
  });
  return out;
}

std::optional<std::uint32_t> monitor_index(std::span<const Placement> placements, float x, float y, float width,
                                           std::uint32_t pixel_width, std::uint32_t pixel_height) {
  const float scale = static_cast<float>(pixel_width) / width;
  const std::int32_t x0 = round_clamped(x * scale), y0 = round_clamped(y * scale);
  for (const auto& p : placements)
    if (p.x == x0 && p.y == y0 && p.width == pixel_width && p.height == pixel_height) return p.index;
  return std::nullopt;
}

Result capture_x11(const std::atomic<bool>& cancel, std::span<const Placement> placements) {
  const std::string none = "No supported screen is available";
  XDisplay x;
  if (!x.dpy) return std::unexpected(none);
  Window root = DefaultRootWindow(x.dpy);
  struct Monitor {
    int x, y, width, height;
  };
  std::vector<Monitor> monitors;
  int event_base, error_base;
  if (XRRQueryExtension(x.dpy, &event_base, &error_base)) {
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(x.dpy, root, True, &n);
    for (int i = 0; i < n; ++i) monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
    if (info) XRRFreeMonitors(info);
  }
  if (monitors.empty()) {
    Screen* s = DefaultScreenOfDisplay(x.dpy);
    monitors.push_back({0, 0, WidthOfScreen(s), HeightOfScreen(s)});
  }
  if (monitors.size() > kMaxMonitors) return std::unexpected(none);
  // The whole budget is checked before anything is captured.
  std::uint64_t total = 0;
  for (const auto& m : monitors) {
    const std::uint64_t pixels = std::uint64_t(std::max(m.width, 0)) * std::uint64_t(std::max(m.height, 0));
    if (pixels == 0 || pixels > screen_picker::kMaxPixels)
      return std::unexpected(std::string("Screen capture exceeds the 64 MP memory budget"));
    total += pixels;
    if (total > screen_picker::kMaxPixels)
      return std::unexpected(std::string("Combined displays exceed the screen picker memory budget"));
  }
  std::vector<screen_picker::ScreenImage> images;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (cancel.load()) return screen_picker::Cancelled{};
    const auto& m = monitors[i];
    XImage* img = XGetImage(x.dpy, root, m.x, m.y, static_cast<unsigned>(m.width), static_cast<unsigned>(m.height),
                            AllPlanes, ZPixmap);
    if (!img) return std::unexpected(std::string("Screen capture failed; check Screen Recording permission"));
    struct Free {
      XImage* img;
      ~Free() { XDestroyImage(img); }
    } free_image{img};
    bool too_large = false;
    auto icc = read_profile(x.dpy, root, i, too_large);
    if (too_large) return std::unexpected(std::string("Screen profile exceeds the memory budget"));
    // A 24-bit TrueColor visual in 32-bit pixels: the none-skip-first layout.
    if (img->bits_per_pixel != 32 || img->red_mask != 0xFF0000 || img->green_mask != 0xFF00 || img->blue_mask != 0xFF)
      return std::unexpected(std::string("Unsupported screen capture pixel format"));
    auto pos = channel_positions(AlphaInfo::NoneSkipFirst,
                                 img->byte_order == LSBFirst ? ByteOrder::Little32 : ByteOrder::Big32);
    if (!pos) return std::unexpected(pos.error());
    const auto w = static_cast<std::uint32_t>(img->width), h = static_cast<std::uint32_t>(img->height);
    auto bytes = checked_stride(w, h, static_cast<std::uint64_t>(img->bytes_per_line));
    if (!bytes) return std::unexpected(bytes.error());
    if (!img->data) return std::unexpected(std::string("Screen image has no pixels"));
    screen_picker::ScreenImage out;
    out.rgba = to_rgba({reinterpret_cast<const std::uint8_t*>(img->data), *bytes}, w, h,
                       static_cast<std::uint64_t>(img->bytes_per_line), AlphaInfo::NoneSkipFirst, *pos);
    out.x = static_cast<float>(m.x);
    out.y = static_cast<float>(m.y);
    out.width = static_cast<float>(m.width);
    out.height = static_cast<float>(m.height);
    if (!std::isfinite(out.x) || !std::isfinite(out.y) || !(out.width > 0) || !(out.height > 0))
      return std::unexpected(std::string("Invalid display geometry"));
    out.pixel_width = w;
    out.pixel_height = h;
    out.monitor = monitor_index(placements, out.x, out.y, out.width, w, h);
    out.icc = std::move(icc);
    images.push_back(std::move(out));
  }
  return images;
}

Pending start(std::vector<Placement> placements, std::function<void()> wake) {
  auto [sender, receiver] = OneShot<Result>::make();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto send = std::make_shared<OneShot<Result>::Sender>(std::move(sender));
  try {
    std::thread([send, cancel, placements = std::move(placements), wake]() {
      pthread_setname_np(pthread_self(), "screen-color-pi");
      Result result;
      try {
        result = capture_x11(*cancel, placements);
      } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));
      }
      std::move(*send).send(std::move(result));
      if (wake) wake();
    }).detach();
  } catch (const std::system_error& e) {
    std::move(*send).send(std::unexpected(fmt::format("Could not start screen color picker: {}", e.what())));
  }
  return Pending{std::move(receiver), cancel};
}

}  // namespace screen_color
}  // namespace quorvantis::platform
