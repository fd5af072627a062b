#include "quorvantis/algo/quantize.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>
#include <unordered_map>

#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/color/convert.h"

namespace quorvantis::algo::quantize {

namespace {

constexpr float kFar = 3.4028235e38f;
constexpr std::size_t kLeaf = 8;
constexpr std::size_t kTreeAbove = 64;

constexpr std::array<std::array<std::uint8_t, 8>, 8> kBayer{{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

using base::total_less;

float distance(const std::array<float, 3>& c, const std::array<float, 3>& q) {
  const float d0 = c[0] - q[0], d1 = c[1] - q[1], d2 = c[2] - q[2];
  return d2 * d2 + (d1 * d1 + d0 * d0);
}

void offer(const nearest::Entry& e, const std::array<float, 3>& q, nearest::Best& best) {
  const float d = distance(e.colour, q);
  if (d < best.distance || (d == best.distance && e.index < best.index)) best = {d, e.index};
}

std::uint8_t byte_of(float unit) {
  const float v = std::round(std::clamp(unit, 0.0f, 1.0f) * 255.0f);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}
std::uint8_t byte_of_255(float v) {
  if (!(v == v)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

bool finite3(const std::array<float, 3>& c) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

// The nearest-entry search over one palette or centre list, with the tree
// above 64 finite entries.
class Finder {
 public:
  explicit Finder(std::vector<nearest::Entry> entries) : entries_(std::move(entries)) {
    tree_ = entries_.size() > kTreeAbove &&
            std::all_of(entries_.begin(), entries_.end(), [](const nearest::Entry& e) { return finite3(e.colour); });
    if (tree_) nearest::partition(entries_);
  }
  std::size_t find(const std::array<float, 3>& q) const {
    if (!tree_) return nearest::linear(entries_, q);
    if (!finite3(q)) return 0;
    nearest::Best best;
    nearest::search(entries_, q, best);
    return best.index;
  }

 private:
  std::vector<nearest::Entry> entries_;
  bool tree_ = false;
};

std::vector<nearest::Entry> entries_of(const Palette& palette) {
  std::vector<nearest::Entry> out(palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i)
    out[i] = {i, 0, {float(palette[i][0]), float(palette[i][1]), float(palette[i][2])}};
  return out;
}

}  // namespace

namespace nearest {

void partition(std::span<Entry> entries) {
  while (entries.size() > kLeaf) {
    std::array<float, 3> lo{kFar, kFar, kFar}, hi{-kFar, -kFar, -kFar};
    for (const Entry& e : entries)
      for (int k = 0; k < 3; ++k) {
        if (std::isnan(e.colour[k])) continue;
        lo[k] = std::min(lo[k], e.colour[k]);
        hi[k] = std::max(hi[k], e.colour[k]);
      }
    std::size_t axis = 0;
    for (std::size_t k = 1; k < 3; ++k)
      if (!total_less(hi[k] - lo[k], hi[axis] - lo[axis])) axis = k;
    const std::size_t m = entries.size() / 2;
    std::nth_element(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(m), entries.end(),
                     [axis](const Entry& a, const Entry& b) {
                       if (total_less(a.colour[axis], b.colour[axis])) return true;
                       if (total_less(b.colour[axis], a.colour[axis])) return false;
                       return a.index < b.index;
                     });
    entries[m].axis = axis;
    partition(entries.first(m));
    entries = entries.subspan(m + 1);
  }
}

void search(std::span<const Entry> tree, const std::array<float, 3>& query, Best& best) {
  while (!tree.empty()) {
    if (tree.size() <= kLeaf) {
      for (const Entry& e : tree) offer(e, query, best);
      return;
    }
    const std::size_t m = tree.size() / 2;
    const Entry& median = tree[m];
    offer(median, query, best);
    const float diff = query[median.axis] - median.colour[median.axis];
    std::span<const Entry> near = tree.first(m), far = tree.subspan(m + 1);
    if (diff > 0) std::swap(near, far);
    if (!near.empty()) search(near, query, best);
    if (far.empty() || !(best.distance >= diff * diff)) return;
    tree = far;
  }
}

std::size_t linear(std::span<const Entry> entries, const std::array<float, 3>& query) {
  float best = kFar;
  std::size_t index = 0;
  for (const Entry& e : entries) {
    const float d = distance(e.colour, query);
    if (d < best) {
      best = d;
      index = e.index;
    }
  }
  return index;
}

}  // namespace nearest

std::optional<PaletteKind> palette_kind_from_id(std::string_view id) {
  struct Name {
    std::string_view id;
    PaletteKind kind;
  };
  static constexpr std::array<Name, 13> kIds{{
      {"exact", PaletteKind::Exact},
      {"system", PaletteKind::System},
      {"systemMac", PaletteKind::System},
      {"systemMacOs", PaletteKind::System},
      {"systemWindows", PaletteKind::SystemWindows},
      {"web", PaletteKind::Web},
      {"uniform", PaletteKind::Uniform},
      {"perceptual", PaletteKind::Perceptual},
      {"localPerceptual", PaletteKind::Perceptual},
      {"selective", PaletteKind::Selective},
      {"localSelective", PaletteKind::Selective},
      {"adaptive", PaletteKind::Adaptive},
      {"localAdaptive", PaletteKind::Adaptive},
  }};
  for (const Name& n : kIds)
    if (n.id == id) return n.kind;
  return std::nullopt;
}

Palette web_palette() {
  Palette out;
  out.reserve(216);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        out.push_back({std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)});
  return out;
}

Palette mac_palette() {
  Palette out = web_palette();
  static constexpr std::array<std::uint8_t, 10> kRamp{238, 221, 187, 170, 136, 119, 85, 68, 34, 17};
  for (int channel = 0; channel < 4; ++channel)
    for (std::uint8_t l : kRamp) {
      Rgb8 c{0, 0, 0};
      if (channel == 3) c = {l, l, l};
      else c[static_cast<std::size_t>(channel)] = l;
      out.push_back(c);
    }
  out.resize(std::min<std::size_t>(out.size(), 256));
  return out;
}

Palette windows_palette() {
  Palette out{{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
              {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
              {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
              {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  const auto has = [&](const Rgb8& c) { return std::find(out.begin(), out.end(), c) != out.end(); };
  for (const Rgb8& c : web_palette())
    if (!has(c)) out.push_back(c);
  for (std::uint8_t g = 8; out.size() < 256; g = static_cast<std::uint8_t>(g + 12))
    if (!has({g, g, g})) out.push_back({g, g, g});
  return out;
}

Palette uniform_palette(std::size_t wanted) {
  const auto n = std::max<std::size_t>(static_cast<std::size_t>(std::floor(std::cbrt(static_cast<float>(wanted)))), 2);
  std::vector<std::uint8_t> levels(n);
  for (std::size_t i = 0; i < n; ++i)
    levels[i] = byte_of_255(static_cast<float>(i) / static_cast<float>(n - 1) * 255.0f);
  Palette out;
  out.reserve(n * n * n);
  for (std::uint8_t r : levels)
    for (std::uint8_t g : levels)
      for (std::uint8_t b : levels) out.push_back({r, g, b});
  return out;
}

Palette forced_colors(ForcedColors forced) {
  switch (forced) {
    case ForcedColors::BlackWhite:
      return {{0, 0, 0}, {255, 255, 255}};
    case ForcedColors::Primaries:
      return {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
              {0, 0, 255}, {0, 255, 255},   {255, 0, 255}, {255, 255, 0}};
    case ForcedColors::Web:
      return web_palette();
    case ForcedColors::None:
      break;
  }
  return {};
}

namespace {

// A median-cut box with its score, which depends on its colours alone.
struct Box {
  std::vector<Weighted> colours;
  float score = 0.0f;  // sqrt(total weight) x the extent of `axis`; 0 below two colours
  std::size_t axis = 0;
};

Box scored(std::vector<Weighted> colours) {
  Box box{std::move(colours), 0.0f, 0};
  if (box.colours.size() < 2) return box;
  std::array<float, 3> lo{kFar, kFar, kFar}, hi{-kFar, -kFar, -kFar};
  float weight = 0.0f;
  for (const Weighted& w : box.colours) {
    weight += static_cast<float>(w.weight);
    for (int c = 0; c < 3; ++c) {
      if (std::isnan(w.colour[c])) continue;
      lo[c] = std::min(lo[c], w.colour[c]);
      hi[c] = std::max(hi[c], w.colour[c]);
    }
  }
  for (std::size_t c = 1; c < 3; ++c)
    if (hi[c] - lo[c] > hi[box.axis] - lo[box.axis]) box.axis = c;
  box.score = std::sqrt(weight) * (hi[box.axis] - lo[box.axis]);
  return box;
}

}  // namespace

std::vector<std::array<float, 3>> median_cut(std::vector<Weighted> colours, std::size_t k) {
  if (k == 0) return {};
  std::vector<Box> boxes;
  boxes.push_back(scored(std::move(colours)));
  while (boxes.size() < k) {
    std::optional<std::size_t> best;
    for (std::size_t b = 0; b < boxes.size(); ++b)
      if (boxes[b].colours.size() >= 2 && (!best || boxes[b].score > boxes[*best].score)) best = b;
    if (!best || !(boxes[*best].score > 0.0f)) break;
    Box box = std::move(boxes[*best]);
    boxes[*best] = std::move(boxes.back());
    boxes.pop_back();
    const std::size_t axis = box.axis;
    std::stable_sort(box.colours.begin(), box.colours.end(), [axis](const Weighted& a, const Weighted& b) {
      return total_less(a.colour[axis], b.colour[axis]);
    });
    std::uint64_t total = 0, running = 0;
    for (const Weighted& w : box.colours) total += w.weight;
    std::size_t j = 0;
    while (j < box.colours.size()) {
      running += box.colours[j].weight;
      ++j;
      if (2 * running >= total) break;
    }
    const auto s = static_cast<std::ptrdiff_t>(std::min(j, box.colours.size() - 1));
    boxes.push_back(scored(std::vector<Weighted>(box.colours.begin(), box.colours.begin() + s)));
    boxes.push_back(scored(std::vector<Weighted>(box.colours.begin() + s, box.colours.end())));
  }
  std::vector<std::array<float, 3>> out;
  out.reserve(boxes.size());
  for (const Box& box : boxes) {
    std::array<double, 3> sum{};
    double weight = 0.0;
    for (const Weighted& w : box.colours) {
      for (int c = 0; c < 3; ++c) sum[c] += double(w.weight) * double(w.colour[c]);
      weight += w.weight;
    }
    out.push_back({float(sum[0] / weight), float(sum[1] / weight), float(sum[2] / weight)});
  }
  return out;
}

void kmeans(std::span<const Weighted> colours, std::vector<std::array<float, 3>>& centres, int passes) {
  if (centres.empty()) return;
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<nearest::Entry> entries(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) entries[i] = {i, 0, centres[i]};
    const Finder finder(std::move(entries));
    // Assigned in parallel, summed in colour order so the result never
    // depends on the thread count.
    std::vector<std::uint32_t> nearest_of(colours.size());
    base::par::for_each_range(colours.size(), 4096, [&](std::size_t b0, std::size_t b1) {
      for (std::size_t i = b0; i < b1; ++i) nearest_of[i] = static_cast<std::uint32_t>(finder.find(colours[i].colour));
    });
    std::vector<std::array<double, 4>> sums(centres.size(), {0.0, 0.0, 0.0, 0.0});
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const Weighted& w = colours[i];
      auto& s = sums[nearest_of[i]];
      for (int c = 0; c < 3; ++c) s[c] += double(w.weight) * double(w.colour[c]);
      s[3] += w.weight;
    }
    for (std::size_t i = 0; i < centres.size(); ++i)
      if (sums[i][3] > 0)
        centres[i] = {float(sums[i][0] / sums[i][3]), float(sums[i][1] / sums[i][3]), float(sums[i][2] / sums[i][3])};
  }
}

std::expected<Palette, std::string> build_palette(std::span<const std::array<float, 4>> pixels, PaletteKind kind,
                                                  std::size_t colors, ForcedColors forced) {
  const std::size_t t = std::clamp<std::size_t>(colors, 2, 256);
  const Palette f_list = forced_colors(forced);
  const std::size_t free = t > f_list.size() ? t - f_list.size() : 0;
  const bool clustered = kind == PaletteKind::Perceptual || kind == PaletteKind::Selective || kind == PaletteKind::Adaptive;

  std::vector<Weighted> distinct;
  if (kind == PaletteKind::Exact || (clustered && f_list.size() < t)) {
    const auto key_of = [](const std::array<float, 4>& px) {
      return (std::uint32_t(byte_of(px[0])) << 16) | (std::uint32_t(byte_of(px[1])) << 8) | std::uint32_t(byte_of(px[2]));
    };
    const auto add = [&](std::uint32_t key, std::uint32_t n) {
      distinct.push_back({{float(key >> 16), float((key >> 8) & 0xff), float(key & 0xff)}, n});
    };
    // Large images count into a table of every 24-bit colour, whose key order
    // is already the R, G, B order; small ones into a hash map.
    if (pixels.size() > (1u << 20)) {
      std::vector<std::uint32_t> counts(std::size_t{1} << 24, 0);
      for (const auto& px : pixels)
        if (px[3] >= 0.5f) ++counts[key_of(px)];
      for (std::uint32_t key = 0; key < counts.size(); ++key)
        if (counts[key]) add(key, counts[key]);
    } else {
      std::unordered_map<std::uint32_t, std::uint32_t> counts;
      for (const auto& px : pixels)
        if (px[3] >= 0.5f) ++counts[key_of(px)];
      distinct.reserve(counts.size());
      for (const auto& [key, n] : counts) add(key, n);
      std::sort(distinct.begin(), distinct.end(), [](const Weighted& a, const Weighted& b) { return a.colour < b.colour; });
    }
  }
  const auto as_bytes = [](const Weighted& w) {
    return Rgb8{std::uint8_t(w.colour[0]), std::uint8_t(w.colour[1]), std::uint8_t(w.colour[2])};
  };

  Palette generated;
  switch (kind) {
    case PaletteKind::Exact:
      if (distinct.size() > 256)
        return std::unexpected(fmt::format("the image has {} colours; Exact needs 256 or fewer", distinct.size()));
      for (const Weighted& w : distinct) generated.push_back(as_bytes(w));
      break;
    case PaletteKind::System:
      generated = mac_palette();
      break;
    case PaletteKind::SystemWindows:
      generated = windows_palette();
      break;
    case PaletteKind::Web:
      generated = web_palette();
      break;
    case PaletteKind::Uniform:
      generated = uniform_palette(std::max<std::size_t>(free, 8));
      break;
    case PaletteKind::Adaptive:
    case PaletteKind::Perceptual:
    case PaletteKind::Selective: {
      if (distinct.size() <= free) {
        for (const Weighted& w : distinct) generated.push_back(as_bytes(w));
        break;
      }
      const bool lab = kind != PaletteKind::Adaptive;
      std::vector<Weighted> weighted = distinct;
      if (lab)
        for (Weighted& w : weighted)
          w.colour = color::convert::srgb_to_lab({w.colour[0] / 255.0f, w.colour[1] / 255.0f, w.colour[2] / 255.0f});
      std::vector<std::array<float, 3>> centres = median_cut(weighted, free);
      kmeans(weighted, centres, lab ? 4 : 2);
      for (const auto& c : centres) {
        Rgb8 rgb;
        if (lab) {
          const auto s = color::convert::lab_to_srgb(c[0], c[1], c[2]);
          rgb = {byte_of(s[0]), byte_of(s[1]), byte_of(s[2])};
        } else {
          rgb = {byte_of_255(c[0]), byte_of_255(c[1]), byte_of_255(c[2])};
        }
        if (kind == PaletteKind::Selective) {
          Rgb8 web;
          bool near = true;
          for (int ch = 0; ch < 3; ++ch) {
            const int w = std::clamp(static_cast<int>(std::round(rgb[ch] / 51.0f)) * 51, 0, 255);
            web[ch] = static_cast<std::uint8_t>(w);
            near = near && std::abs(int(rgb[ch]) - w) <= 10;
          }
          if (near) rgb = web;
        }
        generated.push_back(rgb);
      }
      break;
    }
  }

  Palette out = f_list;
  if (out.size() > 256) out.resize(256);
  for (const Rgb8& c : generated) {
    if (out.size() >= 256) break;
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  if (kind == PaletteKind::Uniform || clustered) out.resize(std::min(out.size(), std::max(t, f_list.size())));
  if (out.empty()) out.push_back({0, 0, 0});
  return out;
}

std::vector<std::uint8_t> quantize(std::span<std::array<float, 4>> pixels, std::size_t width, const Palette& palette,
                                   float amount, DitherKind dither, std::optional<std::uint8_t> transparent) {
  std::vector<std::uint8_t> indices(pixels.size(), 0);
  if (palette.empty()) return indices;
  const Finder finder(entries_of(palette));
  const float a = std::clamp(amount, 0.0f, 1.0f);
  const float strength =
      std::min(1.0f / std::max(std::cbrt(static_cast<float>(palette.size())), 1.0f), 0.5f) * a;

  // Maps one pixel with its offset already added; returns the clamped target.
  const auto map = [&](std::size_t i, const std::array<float, 3>& offset) -> std::optional<std::array<float, 3>> {
    auto& px = pixels[i];
    if (px[3] < 0.5f && transparent) {
      indices[i] = *transparent;
      px = {0.0f, 0.0f, 0.0f, 0.0f};
      return std::nullopt;
    }
    if (!(px[3] > 0.0f)) return std::nullopt;
    std::array<float, 3> unit, target;
    for (int c = 0; c < 3; ++c) {
      unit[c] = std::clamp(px[c] + offset[c], 0.0f, 1.0f);
      target[c] = unit[c] * 255.0f;
    }
    const std::size_t index = finite3(target) ? finder.find(target) : 0;
    indices[i] = static_cast<std::uint8_t>(index);
    const Rgb8& e = palette[index];
    px = {e[0] / 255.0f, e[1] / 255.0f, e[2] / 255.0f, transparent ? 1.0f : px[3]};
    return unit;
  };

  if (dither == DitherKind::Diffusion) {
    if (width == 0) return indices;
    const std::size_t rows = pixels.size() / width;
    std::vector<std::array<float, 3>> cur(width + 2), next(width + 2);
    for (std::size_t y = 0; y < rows; ++y) {
      cur = next;
      std::fill(next.begin(), next.end(), std::array<float, 3>{});
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t i = y * width + x;
        const auto unit = map(i, cur[x + 1]);
        if (!unit) continue;
        const Rgb8& e = palette[indices[i]];
        for (int c = 0; c < 3; ++c) {
          const float err = ((*unit)[c] - e[c] / 255.0f) * a;
          cur[x + 2][c] += err * (7.0f / 16.0f);
          next[x][c] += err * (3.0f / 16.0f);
          next[x + 1][c] += err * (5.0f / 16.0f);
          next[x + 2][c] += err * (1.0f / 16.0f);
        }
      }
    }
    return indices;
  }

  const std::size_t w = std::max<std::size_t>(width, 1);
  const std::size_t rows = (pixels.size() + w - 1) / w;
  base::par::for_each_range(rows, 16, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t y = r0; y < r1; ++y)
      for (std::size_t i = y * w, x = 0; x < w && i < pixels.size(); ++x, ++i) {
        float o = 0.0f;
        if (dither == DitherKind::Pattern) {
          o = ((kBayer[y % 8][x % 8] + 0.5f) / 64.0f - 0.5f) * strength;
        } else if (dither == DitherKind::Noise) {
          const std::uint32_t seed = (static_cast<std::uint32_t>(y) * 0xD8163841u) ^ 0x8DBAE5D9u;
          std::uint32_t h = (static_cast<std::uint32_t>(x) * 0x8DA6B343u) ^ seed;
          h ^= h >> 13;
          h *= 0x5BD1E995u;
          h ^= h >> 15;
          o = (static_cast<float>(h & 0xFFFFu) / 65535.0f - 0.5f) * strength;
        }
        map(i, {o, o, o});
      }
  });
  return indices;
}

namespace {

float spot(HalftoneShape shape, float p, float q) {
  switch (shape) {
    case HalftoneShape::Round:
      return (p * p + q * q) / 2.0f;
    case HalftoneShape::Ellipse:
      return (p * p + 0.6f * q * q) / 1.6f;
    case HalftoneShape::Line:
      return std::fabs(q);
    case HalftoneShape::Square:
      return std::max(std::fabs(p), std::fabs(q));
    case HalftoneShape::Diamond:
      return (std::fabs(p) + std::fabs(q)) / 2.0f;
    case HalftoneShape::Cross:
      break;
  }
  return std::min(std::fabs(p), std::fabs(q));
}

}  // namespace

void to_bitmap(std::span<float> samples, std::size_t width, const BitmapMethod& method) {
  using Kind = BitmapMethod::Kind;
  switch (method.kind) {
    case Kind::Threshold:
      for (float& v : samples) v = v >= 0.5f ? 1.0f : 0.0f;
      return;
    case Kind::Pattern:
      if (width == 0) return;
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t x = i % width, y = i / width;
        samples[i] = samples[i] > (kBayer[y % 8][x % 8] + 0.5f) / 64.0f ? 1.0f : 0.0f;
      }
      return;
    case Kind::Diffusion: {
      if (width == 0) return;
      const std::size_t rows = samples.size() / width;
      std::vector<float> acc(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(rows * width));
      for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < width; ++x) {
          const std::size_t i = y * width + x;
          const float v = acc[i];
          const float t = v >= 0.5f ? 1.0f : 0.0f;
          const float e = v - t;
          samples[i] = t;
          if (x + 1 < width) acc[i + 1] += e * (7.0f / 16.0f);
          if (y + 1 < rows) {
            const std::size_t below = i + width;
            if (x > 0) acc[below - 1] += e * (3.0f / 16.0f);
            acc[below] += e * (5.0f / 16.0f);
            if (x + 1 < width) acc[below + 1] += e * (1.0f / 16.0f);
          }
        }
      return;
    }
    case Kind::Halftone: {
      if (width == 0) return;
      const float cell = method.cell > 2.0f ? method.cell : 2.0f;
      const double theta = double(method.angle) * std::numbers::pi / 180.0;
      const float cs = static_cast<float>(std::cos(theta)), sn = static_cast<float>(std::sin(theta));
      std::array<float, 1024> table;
      for (std::size_t k = 0; k < table.size(); ++k) {
        const float p = (static_cast<float>(k % 32) + 0.5f) / 16.0f - 1.0f;
        const float q = (static_cast<float>(k / 32) + 0.5f) / 16.0f - 1.0f;
        table[k] = std::clamp(1.0f - spot(method.shape, p, q), 0.0f, 1.0f);
      }
      const auto less = [](float a, float b) { return total_less(a, b); };
      std::sort(table.begin(), table.end(), less);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = static_cast<float>(i % width) + 0.5f, y = static_cast<float>(i / width) + 0.5f;
        const float u = (x * cs + y * sn) / cell, v = (y * cs - x * sn) / cell;
        const float p = 2.0f * (u - std::floor(u)) - 1.0f, q = 2.0f * (v - std::floor(v)) - 1.0f;
        const float w = std::clamp(1.0f - spot(method.shape, p, q), 0.0f, 1.0f);
        const auto r = static_cast<float>(std::lower_bound(table.begin(), table.end(), w, less) - table.begin());
        const float s = samples[i];
        samples[i] = s <= r / 1024.0f ? 0.0f : 1.0f;
      }
      return;
    }
  }
}

}  // namespace quorvantis::algo::quantize
