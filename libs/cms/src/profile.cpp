#include "quorvantis/cms/profile.h"

#include <algorithm>
#include <cmath>

#include "bytes.h"
#include "quorvantis/base/hash.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/cms/write.h"

namespace quorvantis::cms::profile {

using detail::ByteSpan;
using detail::fits;
using detail::read_s15;
using detail::read_u16;
using detail::read_u32;

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kMinProfile = 132;
constexpr std::uint32_t kMaxTags = 1024;
constexpr std::uint64_t kMaxCurveEntries = 1'048'576;
constexpr std::uint64_t kMaxClutEntries = 16'777'216;

std::string sig_text(std::uint32_t s) {
  std::string t(4, ' ');
  for (int i = 0; i < 4; ++i) t[i] = static_cast<char>(s >> (24 - 8 * i));
  return t;
}

// ASCII rule of 'desc' and 'text': cut at the first zero byte, decode
// leniently, trim white space.
std::string ascii_rule(ByteSpan b) {
  const auto nul = std::find(b.begin(), b.end(), std::uint8_t{0});
  const auto text = base::utf8::decode(b.first(static_cast<std::size_t>(nul - b.begin())));
  return base::utf8::encode(detail::trim_unicode_space(text));
}

std::string mluc_text(ByteSpan e) {
  if (e.size() < 28) return {};
  const std::uint32_t count = *read_u32(e, 8);
  const std::uint32_t size = *read_u32(e, 12);
  if (count == 0) return {};
  auto language_is_en = [&](std::uint64_t at) { return e[at] == 'e' && e[at + 1] == 'n'; };
  std::uint64_t chosen = 16;
  if (!(language_is_en(16) || count == 1)) {
    const std::uint64_t records = std::min<std::uint64_t>(count, 256);
    for (std::uint64_t k = 1; k < records; ++k) {
      const std::uint64_t at = 16 + k * std::uint64_t{size};
      if (!fits(e, at, 12)) break;
      if (language_is_en(at)) {
        chosen = at;
        break;
      }
    }
  }
  const std::uint32_t length = *read_u32(e, chosen + 4);
  const std::uint32_t offset = *read_u32(e, chosen + 8);
  if (!fits(e, offset, length)) return {};
  auto text = detail::decode_utf16be(e.subspan(offset, length & ~std::uint32_t{1}));
  while (!text.empty() && text.back() == U'\0') text.pop_back();
  return base::utf8::encode(detail::trim_unicode_space(text));
}

CmsResult<math::Vec3> read_xyz_type(ByteSpan e, std::uint32_t tag) {
  if (e.size() < 20 || *read_u32(e, 0) != sig("XYZ "))
    return std::unexpected(CmsError::invalid("tag " + sig_text(tag) + " is not XYZType"));
  return math::Vec3{*read_s15(e, 8), *read_s15(e, 12), *read_s15(e, 16)};
}

CmsResult<math::Mat3> read_matrix(ByteSpan e, std::size_t at, std::size_t values, std::array<double, 3>* offsets) {
  if (!fits(e, at, values * 4)) return std::unexpected(CmsError::truncated());
  math::Mat3 m{};
  for (std::size_t i = 0; i < 9; ++i) m[i] = *read_s15(e, at + 4 * i);
  if (offsets)
    for (std::size_t i = 0; i < 3; ++i) (*offsets)[i] = *read_s15(e, at + 36 + 4 * i);
  return m;
}

// n tables of `entries` values each (1 or 2 bytes) from `at`, as Table curves.
CmsResult<std::vector<curve::Curve>> read_tables(ByteSpan e, std::uint64_t& at, std::size_t n, std::size_t entries,
                                                 std::size_t width) {
  if (!fits(e, at, std::uint64_t{n} * entries * width)) return std::unexpected(CmsError::truncated());
  std::vector<curve::Curve> curves;
  curves.reserve(n);
  for (std::size_t t = 0; t < n; ++t) {
    std::vector<float> v(entries);
    for (std::size_t k = 0; k < entries; ++k, at += width)
      v[k] = width == 1 ? static_cast<float>(e[at]) / 255.0f : static_cast<float>(*read_u16(e, at)) / 65535.0f;
    curves.emplace_back(curve::Table{std::move(v)});
  }
  return curves;
}

std::vector<float> read_values(ByteSpan e, std::uint64_t at, std::uint64_t count, std::size_t width) {
  std::vector<float> v(count);
  for (std::uint64_t k = 0; k < count; ++k, at += width)
    v[k] = width == 1 ? static_cast<float>(e[at]) / 255.0f : static_cast<float>(*read_u16(e, at)) / 65535.0f;
  return v;
}

CmsResult<Lut> parse_mft(ByteSpan e, Direction direction, bool lut16) {
  if (e.size() < 11) return std::unexpected(CmsError::truncated());
  const std::size_t inputs = e[8], outputs = e[9], grid = e[10];
  if (inputs < 1 || inputs > 15 || outputs < 1 || outputs > 15 || grid < 1)
    return std::unexpected(CmsError::invalid("bad lut dimensions"));
  auto matrix = read_matrix(e, 12, 9, nullptr);
  if (!matrix) return std::unexpected(matrix.error());
  std::size_t n_in = 256, n_out = 256, width = 1;
  std::uint64_t at = 48;
  if (lut16) {
    auto a = read_u16(e, 48), b = read_u16(e, 50);
    if (!a || !b) return std::unexpected(CmsError::truncated());
    n_in = *a, n_out = *b, width = 2, at = 52;
    if (n_in < 2 || n_in > 4096 || n_out < 2 || n_out > 4096)
      return std::unexpected(CmsError::invalid("bad lut16 table size"));
  }
  auto in_tables = read_tables(e, at, inputs, n_in, width);
  if (!in_tables) return std::unexpected(in_tables.error());
  std::uint64_t nodes = 1;
  for (std::size_t i = 0; i < inputs; ++i) nodes = base::mul_sat(nodes, grid);
  const std::uint64_t entries = base::mul_sat(nodes, outputs);
  if (entries > kMaxClutEntries) return std::unexpected(CmsError::invalid("CLUT too large"));
  if (!fits(e, at, entries * width)) return std::unexpected(CmsError::truncated());
  auto values = read_values(e, at, entries, width);
  at += entries * width;
  auto out_tables = read_tables(e, at, outputs, n_out, width);
  if (!out_tables) return std::unexpected(out_tables.error());

  Lut lut{{}, inputs, outputs, lut16 ? LutKind::Lut16 : LutKind::Lut8};
  if (direction == Direction::BToA && inputs == 3) {
    bool identity = true;
    for (std::size_t i = 0; i < 9; ++i)
      if (!(std::fabs((*matrix)[i] - math::kIdentity3[i]) < 1e-6)) identity = false;
    if (!identity) lut.stages.push_back(pipeline::Stage::matrix3(*matrix));
  }
  lut.stages.push_back(pipeline::Stage::Curves{std::move(*in_tables)});
  lut.stages.push_back(pipeline::Stage::Clut{
      clut::Clut::create(std::vector<std::size_t>(inputs, grid), outputs, std::move(values))});
  lut.stages.push_back(pipeline::Stage::Curves{std::move(*out_tables)});
  return lut;
}

CmsResult<pipeline::Stage> read_ab_matrix(ByteSpan e, std::uint32_t at) {
  std::array<double, 3> offsets{};
  auto m = read_matrix(e, at, 12, &offsets);
  if (!m) return std::unexpected(m.error());
  return pipeline::Stage::Matrix{std::vector<double>(m->begin(), m->end()),
                                 std::vector<double>(offsets.begin(), offsets.end()), 3, 3};
}

CmsResult<pipeline::Stage> read_ab_clut(ByteSpan e, std::uint32_t at, std::size_t inputs, std::size_t outputs) {
  if (!fits(e, at, 20)) return std::unexpected(CmsError::truncated());
  std::vector<std::size_t> grid(inputs);
  std::uint64_t nodes = 1;
  for (std::size_t i = 0; i < inputs; ++i) {
    grid[i] = e[at + i];
    if (grid[i] == 0) return std::unexpected(CmsError::invalid("zero grid points"));
    nodes = base::mul_sat(nodes, grid[i]);
  }
  const std::size_t precision = e[at + 16];
  if (precision != 1 && precision != 2)
    return std::unexpected(CmsError::invalid("CLUT precision " + std::to_string(precision)));
  const std::uint64_t entries = base::mul_sat(nodes, outputs);
  if (entries > kMaxClutEntries) return std::unexpected(CmsError::invalid("CLUT too large"));
  if (!fits(e, std::uint64_t{at} + 20, entries * precision)) return std::unexpected(CmsError::truncated());
  return pipeline::Stage::Clut{
      clut::Clut::create(std::move(grid), outputs, read_values(e, std::uint64_t{at} + 20, entries, precision))};
}

CmsResult<Lut> parse_ab(ByteSpan e, Direction direction) {
  if (e.size() < 10) return std::unexpected(CmsError::truncated());
  const std::size_t inputs = e[8], outputs = e[9];
  if (inputs < 1 || inputs > 15 || outputs < 1 || outputs > 15)
    return std::unexpected(CmsError::invalid("bad lutAB dimensions"));
  if (e.size() < 32) return std::unexpected(CmsError::truncated());
  const std::uint32_t off_b = *read_u32(e, 12), off_matrix = *read_u32(e, 16), off_m = *read_u32(e, 20),
                      off_clut = *read_u32(e, 24), off_a = *read_u32(e, 28);
  Lut lut{{}, inputs, outputs, LutKind::LutAB};
  auto& st = lut.stages;
  auto curves = [&](std::uint32_t at, std::size_t n) -> CmsResult<pipeline::Stage> {
    auto c = parse_curves_at(e, at, n);
    if (!c) return std::unexpected(c.error());
    return pipeline::Stage::Curves{std::move(*c)};
  };
#define QV_TRY_PUSH(expr)                           \
  do {                                              \
    auto r_ = (expr);                               \
    if (!r_) return std::unexpected(r_.error());    \
    st.push_back(std::move(*r_));                   \
  } while (0)

  if (direction == Direction::AToB) {
    if (off_clut == 0) {
      if (inputs != outputs) return std::unexpected(CmsError::invalid("lutAtoB without CLUT changes channel count"));
    } else {
      if (off_a == 0) return std::unexpected(CmsError::invalid("lutAtoB with CLUT but no A curves"));
      QV_TRY_PUSH(curves(off_a, inputs));
      QV_TRY_PUSH(read_ab_clut(e, off_clut, inputs, outputs));
    }
    if (off_matrix != 0) {
      QV_TRY_PUSH(curves(off_m, outputs));
      QV_TRY_PUSH(read_ab_matrix(e, off_matrix));
    }
    if (off_b == 0) return std::unexpected(CmsError::invalid("lutAtoB without B curves"));
    QV_TRY_PUSH(curves(off_b, outputs));
  } else {
    if (off_b == 0) return std::unexpected(CmsError::invalid("lutBtoA without B curves"));
    QV_TRY_PUSH(curves(off_b, inputs));
    if (off_matrix != 0) {
      QV_TRY_PUSH(read_ab_matrix(e, off_matrix));
      QV_TRY_PUSH(curves(off_m, inputs));
    }
    if (off_clut == 0) {
      if (inputs != outputs) return std::unexpected(CmsError::invalid("lutBtoA without CLUT changes channel count"));
    } else {
      if (off_a == 0) return std::unexpected(CmsError::invalid("lutBtoA with CLUT but no A curves"));
      QV_TRY_PUSH(read_ab_clut(e, off_clut, inputs, outputs));
      QV_TRY_PUSH(curves(off_a, outputs));
    }
  }
#undef QV_TRY_PUSH
  return lut;
}

// The tag directory of a profile whose header has been checked.
struct Directory {
  ByteSpan data;  // the first L bytes
  std::uint32_t count = 0;

  // The first entry with the signature: none when absent, truncated when
  // its data does not lie within L.
  CmsResult<std::optional<ByteSpan>> find(std::uint32_t signature) const {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = kMinProfile + 12 * std::size_t{i};
      if (*read_u32(data, at) != signature) continue;
      const std::uint32_t offset = *read_u32(data, at + 4), size = *read_u32(data, at + 8);
      if (!fits(data, offset, size)) return std::unexpected(CmsError::truncated());
      return std::optional<ByteSpan>(data.subspan(offset, size));
    }
    return std::optional<ByteSpan>();
  }
};

std::string channel_error(const char* which, const Lut& lut, const ColorSpace& space) {
  return std::string(which) + " tag has " + std::to_string(lut.inputs) + "\u2192" + std::to_string(lut.outputs) +
         " channels for a " + debug_name(space) + " profile";
}

}  // namespace

ProfileClass ProfileClass::from_sig(std::uint32_t s) {
  switch (s) {
    case sig("scnr"): return Input;
    case sig("mntr"): return Display;
    case sig("prtr"): return Output;
    case sig("link"): return DeviceLink;
    case sig("spac"): return ColorSpace;
    case sig("abst"): return Abstract;
    case sig("nmcl"): return NamedColor;
    default: return unknown(s);
  }
}

std::uint32_t ProfileClass::to_sig() const {
  static constexpr std::uint32_t sigs[] = {sig("scnr"), sig("mntr"), sig("prtr"), sig("link"),
                                           sig("spac"), sig("abst"), sig("nmcl")};
  return kind == Kind::Unknown ? signature : sigs[static_cast<std::size_t>(kind)];
}

namespace {
constexpr std::uint32_t kSpaceSigs[] = {sig("XYZ "), sig("Lab "), sig("Luv "), sig("YCbr"), sig("Yxy "), sig("RGB "),
                                        sig("GRAY"), sig("HSV "), sig("HLS "), sig("CMYK"), sig("CMY ")};
}

ColorSpace ColorSpace::from_sig(std::uint32_t s) {
  for (std::size_t i = 0; i < std::size(kSpaceSigs); ++i)
    if (kSpaceSigs[i] == s) return {static_cast<Kind>(i), 0};
  if ((s & 0x00FFFFFFu) == (sig("0CLR") & 0x00FFFFFFu)) {
    const char first = static_cast<char>(s >> 24);
    if (first >= '2' && first <= '9') return color(static_cast<std::uint8_t>(first - '0'));
    if (first >= 'A' && first <= 'F') return color(static_cast<std::uint8_t>(first - 'A' + 10));
  }
  return unknown(s);
}

std::uint32_t ColorSpace::to_sig() const {
  if (kind == Kind::Unknown) return value;
  if (kind == Kind::Color) {
    const auto n = value;
    const std::uint32_t first = n < 10 ? '0' + n : 'A' + (n - 10);
    return (first & 0xFF) << 24 | (sig("0CLR") & 0x00FFFFFFu);
  }
  return kSpaceSigs[static_cast<std::size_t>(kind)];
}

std::optional<std::size_t> ColorSpace::channels() const {
  switch (kind) {
    case Kind::Gray: return 1;
    case Kind::Cmyk: return 4;
    case Kind::Color: return value == 0 ? std::nullopt : std::optional<std::size_t>(value);
    case Kind::Unknown: return std::nullopt;
    default: return 3;
  }
}

std::string debug_name(const ProfileClass& c) {
  static constexpr std::string_view names[] = {"Input",    "Display",    "Output",    "DeviceLink",
                                               "ColorSpace", "Abstract", "NamedColor", "Unknown"};
  std::string s(names[static_cast<std::size_t>(c.kind)]);
  if (c.kind == ProfileClass::Kind::Unknown) s += "(" + std::to_string(c.signature) + ")";
  return s;
}

std::string debug_name(const ColorSpace& cs) {
  static constexpr std::string_view names[] = {"Xyz", "Lab", "Luv", "YCbCr", "Yxy", "Rgb",  "Gray",
                                               "Hsv", "Hls", "Cmyk", "Cmy", "Color", "Unknown"};
  std::string s(names[static_cast<std::size_t>(cs.kind)]);
  if (cs.kind == ColorSpace::Kind::Color || cs.kind == ColorSpace::Kind::Unknown)
    s += "(" + std::to_string(cs.value) + ")";
  return s;
}

HashCell::HashCell(const HashCell& other) {
  if (other.computed()) {
    value_ = other.value_;
    ready_.store(true, std::memory_order_release);
  }
}

HashCell& HashCell::operator=(const HashCell& other) {
  if (this != &other) {
    std::lock_guard lock(mutex_);
    const bool ready = other.computed();
    value_ = ready ? other.value_ : 0;
    ready_.store(ready, std::memory_order_release);
  }
  return *this;
}

std::string parse_text(ByteSpan e) {
  if (e.size() < 4) return {};
  switch (*read_u32(e, 0)) {
    case sig("text"):
      return e.size() < 8 ? std::string() : ascii_rule(e.subspan(8));
    case sig("desc"): {
      const std::uint32_t n = e.size() < 12 ? 0 : *read_u32(e, 8);
      if (!fits(e, 12, n)) return {};
      return ascii_rule(e.subspan(12, n));
    }
    case sig("mluc"):
      return mluc_text(e);
    default:
      return {};
  }
}

CmsResult<std::pair<curve::Curve, std::size_t>> parse_curve(ByteSpan e) {
  using R = std::pair<curve::Curve, std::size_t>;
  if (e.size() < 4) return std::unexpected(CmsError::truncated());
  const std::uint32_t type = *read_u32(e, 0);
  if (type == sig("curv")) {
    if (e.size() < 12) return std::unexpected(CmsError::truncated());
    const std::uint64_t n = *read_u32(e, 8);
    if (n == 0) return R{curve::Identity{}, 12};
    if (n == 1) {
      if (e.size() < 14) return std::unexpected(CmsError::truncated());
      return R{curve::Gamma{static_cast<double>(*read_u16(e, 12)) / 256.0}, 14};
    }
    if (n > kMaxCurveEntries) return std::unexpected(CmsError::invalid("curve too long"));
    if (!fits(e, 12, 2 * n)) return std::unexpected(CmsError::truncated());
    return R{curve::Table{read_values(e, 12, n, 2)}, static_cast<std::size_t>(12 + 2 * n)};
  }
  if (type == sig("para")) {
    if (e.size() < 10) return std::unexpected(CmsError::truncated());
    const std::uint16_t kind = *read_u16(e, 8);
    static constexpr std::size_t counts[] = {1, 3, 4, 5, 7};
    if (kind > 4) return std::unexpected(CmsError::unsupported("parametric curve type " + std::to_string(kind)));
    const std::size_t count = counts[kind];
    const std::size_t size = 12 + 4 * count;
    if (e.size() < size) return std::unexpected(CmsError::truncated());
    curve::Params p{};
    for (std::size_t i = 0; i < count; ++i) p[i] = *read_s15(e, 12 + 4 * i);
    if (kind == 0) return R{curve::Gamma{p[0]}, size};
    return R{curve::Parametric{kind, p}, size};
  }
  return std::unexpected(CmsError::unsupported("curve type " + detail::quoted_sig(e.first(4))));
}

CmsResult<std::vector<curve::Curve>> parse_curves_at(ByteSpan e, std::size_t start, std::size_t count) {
  std::vector<curve::Curve> out;
  std::uint64_t offset = start;
  for (std::size_t i = 0; i < count; ++i) {
    if (offset > e.size()) return std::unexpected(CmsError::truncated());
    auto c = parse_curve(e.subspan(static_cast<std::size_t>(offset)));
    if (!c) return std::unexpected(c.error());
    out.push_back(std::move(c->first));
    offset += (std::uint64_t{c->second} + 3) & ~std::uint64_t{3};
  }
  return out;
}

CmsResult<Lut> parse_lut(ByteSpan e, Direction direction) {
  if (e.size() < 4) return std::unexpected(CmsError::truncated());
  switch (*read_u32(e, 0)) {
    case sig("mft1"): return parse_mft(e, direction, false);
    case sig("mft2"): return parse_mft(e, direction, true);
    case sig("mAB "):
    case sig("mBA "): return parse_ab(e, direction);
    default: return std::unexpected(CmsError::unsupported("LUT type " + detail::quoted_sig(e.first(4))));
  }
}

CmsResult<Profile> Profile::parse(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n < kMinProfile) return std::unexpected(CmsError::truncated());
  if (*read_u32(bytes, 36) != sig("acsp")) return std::unexpected(CmsError::not_icc());
  const std::uint32_t declared = *read_u32(bytes, 0);
  const std::size_t length = declared >= kMinProfile && declared <= n ? declared : n;

  Profile p;
  p.version = {bytes[8], bytes[9]};
  p.profile_class = ProfileClass::from_sig(*read_u32(bytes, 12));
  p.color_space = ColorSpace::from_sig(*read_u32(bytes, 16));
  p.pcs = *read_u32(bytes, 20) == sig("Lab ") ? Pcs::Lab : Pcs::Xyz;
  const std::uint32_t intent = *read_u32(bytes, 64) & 0xFFFF;
  p.intent = intent > 3 ? Intent::Perceptual : static_cast<Intent>(intent);

  const std::uint32_t count = *read_u32(bytes, kHeaderSize);
  if (count > kMaxTags) return std::unexpected(CmsError::invalid(std::to_string(count) + " tags"));
  const Directory dir{bytes.first(length), count};
  if (!fits(dir.data, kMinProfile, 12 * std::uint64_t{count})) return std::unexpected(CmsError::truncated());

#define QV_FIND(var, s)                              \
  auto var##_found = dir.find(sig(s));               \
  if (!var##_found) return std::unexpected(var##_found.error()); \
  const std::optional<ByteSpan> var = *var##_found

  {
    QV_FIND(wtpt, "wtpt");
    if (wtpt) {
      auto w = read_xyz_type(*wtpt, sig("wtpt"));
      if (!w) return std::unexpected(w.error());
      p.white_point = *w;
    }
  }
  if (auto bkpt = dir.find(sig("bkpt")); bkpt && *bkpt) {
    if (auto b = read_xyz_type(**bkpt, sig("bkpt"))) p.black_point = *b;
  }
  {
    QV_FIND(chad, "chad");
    if (chad && chad->size() >= 44 && *read_u32(*chad, 0) == sig("sf32")) p.chad = *read_matrix(*chad, 8, 9, nullptr);
  }
  {
    std::array<std::optional<math::Vec3>, 3> cols;
    const std::uint32_t tags[] = {sig("rXYZ"), sig("gXYZ"), sig("bXYZ")};
    for (int i = 0; i < 3; ++i) {
      auto found = dir.find(tags[i]);
      if (!found) return std::unexpected(found.error());
      if (!*found) continue;
      auto v = read_xyz_type(**found, tags[i]);
      if (!v) return std::unexpected(v.error());
      cols[i] = *v;
    }
    if (cols[0] && cols[1] && cols[2]) {
      math::Mat3 m{};
      for (int j = 0; j < 3; ++j)
        for (int r = 0; r < 3; ++r) m[r * 3 + j] = (*cols[j])[r];
      p.colorants = m;
    }
  }
  {
    std::array<std::optional<curve::Curve>, 3> curves;
    const std::uint32_t tags[] = {sig("rTRC"), sig("gTRC"), sig("bTRC")};
    for (int i = 0; i < 3; ++i) {
      auto found = dir.find(tags[i]);
      if (!found) return std::unexpected(found.error());
      if (!*found) continue;
      auto c = parse_curve(**found);
      if (!c) return std::unexpected(c.error());
      curves[i] = std::move(c->first);
    }
    if (curves[0] && curves[1] && curves[2])
      p.trc = std::array<curve::Curve, 3>{std::move(*curves[0]), std::move(*curves[1]), std::move(*curves[2])};
  }
  {
    QV_FIND(ktrc, "kTRC");
    if (ktrc) {
      auto c = parse_curve(*ktrc);
      if (!c) return std::unexpected(c.error());
      p.gray_trc = std::move(c->first);
    }
  }
  const std::uint32_t a2b_tags[] = {sig("A2B0"), sig("A2B1"), sig("A2B2")};
  const std::uint32_t b2a_tags[] = {sig("B2A0"), sig("B2A1"), sig("B2A2")};
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 3; ++i) {
      auto found = dir.find(pass == 0 ? a2b_tags[i] : b2a_tags[i]);
      if (!found) return std::unexpected(found.error());
      if (!*found) continue;
      auto lut = parse_lut(**found, pass == 0 ? Direction::AToB : Direction::BToA);
      if (!lut) return std::unexpected(lut.error());
      (pass == 0 ? p.a2b : p.b2a)[i] = std::move(*lut);
    }
  }
  {
    QV_FIND(desc, "desc");
    if (desc) p.description = parse_text(*desc);
  }
  {
    QV_FIND(cprt, "cprt");
    if (cprt) p.copyright = parse_text(*cprt);
  }
#undef QV_FIND

  const auto device = p.color_space.channels();
  for (const auto& lut : p.a2b)
    if (lut && ((device && lut->inputs != *device) || lut->outputs != 3))
      return std::unexpected(CmsError::invalid(channel_error("AToB", *lut, p.color_space)));
  for (const auto& lut : p.b2a)
    if (lut && (lut->inputs != 3 || (device && lut->outputs != *device)))
      return std::unexpected(CmsError::invalid(channel_error("BToA", *lut, p.color_space)));

  p.encoded = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  return p;
}

Bytes Profile::to_bytes() const {
  if (encoded) return encoded;
  return std::make_shared<const std::vector<std::uint8_t>>(write::encode(*this));
}

Profile Profile::with_encoded_bytes() && {
  encoded.reset();
  hash.reset();
  encoded = std::make_shared<const std::vector<std::uint8_t>>(write::encode(*this));
  return std::move(*this);
}

std::uint64_t Profile::content_hash() const {
  return hash.get([&] {
    const Bytes bytes = to_bytes();
    base::SipHasher13 h;
    h.write_u64(bytes->size());
    h.write(*bytes);
    return h.finish();
  });
}

}  // namespace quorvantis::cms::profile
