#include "quorvantis/cms/write.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "bytes.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::cms::write {

using detail::pad4;
using detail::put_u16;
using detail::put_u32;
using detail::put_u8;
using detail::put_zeros;
using pipeline::Stage;
using profile::Lut;
using profile::LutKind;
using profile::sig;

namespace {

using Buffer = std::vector<std::uint8_t>;

void put_s15(Buffer& out, double v) { put_u32(out, static_cast<std::uint32_t>(s15(v))); }

// The curve at x = i / (n - 1), for resampling into lut8/lut16 tables.
float sample_curve(const curve::Curve& c, std::size_t i, std::size_t n) {
  const double x = static_cast<double>(i) / static_cast<double>(n - 1);
  switch (c.shape.index()) {
    case 0:
      return static_cast<float>(x);
    case 1:
      return static_cast<float>(std::pow(x, std::get<curve::Gamma>(c.shape).g));
    case 2: {
      const auto& p = std::get<curve::Parametric>(c.shape);
      return static_cast<float>(curve::para(p.kind, p.params, x));
    }
    default: {
      const auto& v = std::get<curve::Table>(c.shape).values;
      if (v.size() == n) return v[i];
      if (v.empty()) return static_cast<float>(x);
      if (v.size() == 1) return v[0];
      const double pos = std::min(x, 1.0) * static_cast<double>(v.size() - 1);
      const std::size_t k = std::min(base::sat_cast<std::size_t>(pos), v.size() - 2);
      return static_cast<float>(v[k] + (static_cast<double>(v[k + 1]) - v[k]) * (pos - static_cast<double>(k)));
    }
  }
}

// Entries a lut16 table needs to hold a curve without loss.
std::size_t natural_size(const curve::Curve& c) {
  switch (c.shape.index()) {
    case 0: return 2;
    case 3: return std::get<curve::Table>(c.shape).values.size();
    default: return 1024;
  }
}

std::size_t table_size(const std::vector<curve::Curve>& curves) {
  std::size_t n = 0;
  for (const auto& c : curves) n = std::max(n, natural_size(c));
  if (n < 3) n = 2;
  return std::min<std::size_t>(n, 4096);
}

void put_tables(Buffer& out, const std::vector<curve::Curve>& curves, std::size_t n, bool wide) {
  for (const auto& c : curves)
    for (std::size_t i = 0; i < n; ++i) {
      const float v = sample_curve(c, i, n);
      if (wide)
        put_u16(out, entry16(v));
      else
        put_u8(out, entry8(v));
    }
}

const Stage::Curves* as_curves(const std::vector<Stage>& s, std::size_t i) {
  return i < s.size() ? std::get_if<Stage::Curves>(&s[i].kind) : nullptr;
}
const Stage::Matrix* as_matrix(const std::vector<Stage>& s, std::size_t i) {
  return i < s.size() ? std::get_if<Stage::Matrix>(&s[i].kind) : nullptr;
}
const clut::Clut* as_clut(const std::vector<Stage>& s, std::size_t i) {
  if (i >= s.size()) return nullptr;
  const auto* c = std::get_if<Stage::Clut>(&s[i].kind);
  return c ? &c->table : nullptr;
}

bool is_3x3(const Stage::Matrix& m) { return m.rows == 3 && m.cols == 3 && m.m.size() == 9 && m.offset.size() == 3; }

bool grid_writable(const clut::Clut& c) {
  return std::all_of(c.grid.begin(), c.grid.end(), [](std::size_t g) { return g >= 1 && g <= 255; });
}

std::optional<Buffer> mft_element(const Lut& lut) {
  const auto& s = lut.stages;
  std::size_t i = 0;
  const Stage::Matrix* matrix = as_matrix(s, 0);
  if (matrix) {
    if (!is_3x3(*matrix)) return std::nullopt;
    ++i;
  }
  const auto* in = as_curves(s, i);
  const auto* table = as_clut(s, i + 1);
  const auto* out_curves = as_curves(s, i + 2);
  if (!in || !table || !out_curves || s.size() != i + 3) return std::nullopt;
  if (!grid_writable(*table) || in->curves.size() != table->inputs || out_curves->curves.size() != table->outputs)
    return std::nullopt;
  const std::size_t grid = table->grid[0];
  if (!std::all_of(table->grid.begin(), table->grid.end(), [&](std::size_t g) { return g == grid; }))
    return std::nullopt;

  const bool wide = lut.kind == LutKind::Lut16;
  Buffer out;
  put_u32(out, wide ? sig("mft2") : sig("mft1"));
  put_zeros(out, 4);
  put_u8(out, static_cast<std::uint8_t>(table->inputs));
  put_u8(out, static_cast<std::uint8_t>(table->outputs));
  put_u8(out, static_cast<std::uint8_t>(grid));
  put_u8(out, 0);
  const auto& m = matrix ? matrix->m : std::vector<double>(math::kIdentity3.begin(), math::kIdentity3.end());
  for (double v : m) put_s15(out, v);
  std::size_t n_in = 256, n_out = 256;
  if (wide) {
    n_in = table_size(in->curves);
    n_out = table_size(out_curves->curves);
    put_u16(out, static_cast<std::uint16_t>(n_in));
    put_u16(out, static_cast<std::uint16_t>(n_out));
  }
  put_tables(out, in->curves, n_in, wide);
  for (float v : table->data) {
    if (wide)
      put_u16(out, entry16(v));
    else
      put_u8(out, entry8(v));
  }
  put_tables(out, out_curves->curves, n_out, wide);
  return out;
}

struct AbParts {
  const Stage::Curves* a = nullptr;
  const clut::Clut* table = nullptr;
  const Stage::Curves* m = nullptr;
  const Stage::Matrix* matrix = nullptr;
  const Stage::Curves* b = nullptr;
};

// Recognises the parts of an 'mAB '/'mBA ' element in processing order and
// checks that the reader will find the channel counts it expects.
std::optional<AbParts> ab_parts(const Lut& lut, bool a2b) {
  const auto& s = lut.stages;
  AbParts p;
  std::size_t i = 0;
  if (a2b) {
    if (as_curves(s, i) && as_clut(s, i + 1)) p.a = as_curves(s, i), p.table = as_clut(s, i + 1), i += 2;
    if (as_curves(s, i) && as_matrix(s, i + 1)) p.m = as_curves(s, i), p.matrix = as_matrix(s, i + 1), i += 2;
    p.b = as_curves(s, i++);
  } else {
    p.b = as_curves(s, i++);
    if (as_matrix(s, i) && as_curves(s, i + 1)) p.matrix = as_matrix(s, i), p.m = as_curves(s, i + 1), i += 2;
    if (as_clut(s, i) && as_curves(s, i + 1)) p.table = as_clut(s, i), p.a = as_curves(s, i + 1), i += 2;
  }
  if (!p.b || i != s.size()) return std::nullopt;
  // The A curves and the CLUT sit on the device side, M, the matrix and B
  // on the connection-space side.
  const std::size_t device = a2b ? lut.inputs : lut.outputs;
  const std::size_t pcs_side = a2b ? lut.outputs : lut.inputs;
  if (lut.inputs < 1 || lut.inputs > 15 || lut.outputs < 1 || lut.outputs > 15) return std::nullopt;
  if (p.b->curves.size() != pcs_side) return std::nullopt;
  if (p.matrix && (!is_3x3(*p.matrix) || pcs_side != 3 || p.m->curves.size() != 3)) return std::nullopt;
  if (p.table) {
    if (p.table->inputs != lut.inputs || p.table->outputs != lut.outputs || !grid_writable(*p.table) ||
        p.a->curves.size() != device)
      return std::nullopt;
  } else if (lut.inputs != lut.outputs) {
    return std::nullopt;
  }
  return p;
}

std::optional<Buffer> ab_element(const Lut& lut, bool a2b) {
  const auto parts = ab_parts(lut, a2b);
  if (!parts) return std::nullopt;
  Buffer out;
  put_u32(out, a2b ? sig("mAB ") : sig("mBA "));
  put_zeros(out, 4);
  put_u8(out, static_cast<std::uint8_t>(lut.inputs));
  put_u8(out, static_cast<std::uint8_t>(lut.outputs));
  put_zeros(out, 2);
  put_zeros(out, 20);  // offsets, filled in below
  auto set_offset = [&](std::size_t field) {
    const auto v = static_cast<std::uint32_t>(out.size());
    for (int k = 0; k < 4; ++k) out[field + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  };
  set_offset(12);
  append_curve_run(out, parts->b->curves);
  if (parts->matrix) {
    set_offset(16);
    for (double v : parts->matrix->m) put_s15(out, v);
    for (double v : parts->matrix->offset) put_s15(out, v);
    set_offset(20);
    append_curve_run(out, parts->m->curves);
  }
  if (parts->table) {
    set_offset(24);
    std::uint8_t grid[16] = {};
    for (std::size_t i = 0; i < parts->table->grid.size(); ++i) grid[i] = static_cast<std::uint8_t>(parts->table->grid[i]);
    out.insert(out.end(), grid, grid + 16);
    put_u8(out, 2);
    put_zeros(out, 3);
    for (float v : parts->table->data) put_u16(out, entry16(v));
    pad4(out);
    set_offset(28);
    append_curve_run(out, parts->a->curves);
  }
  return out;
}

std::optional<Buffer> lut_element(const Lut& lut, bool a2b) {
  return lut.kind == LutKind::LutAB ? ab_element(lut, a2b) : mft_element(lut);
}

Buffer sf32(const math::Mat3& m) {
  Buffer out;
  put_u32(out, sig("sf32"));
  put_zeros(out, 4);
  for (double v : m) put_s15(out, v);
  return out;
}

}  // namespace

std::int32_t s15(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v * 65536.0);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

std::uint8_t entry8(float v) {
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return std::min<std::uint32_t>(base::sat_cast<std::uint32_t>(c * 255.0f + 0.5f), 255);
}

std::uint16_t entry16(float v) {
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(base::sat_cast<std::uint32_t>(c * 65535.0f + 0.5f), 65535));
}

std::vector<std::uint8_t> mluc(std::string_view text) {
  const auto utf16 = detail::encode_utf16be(text);
  Buffer out;
  put_u32(out, sig("mluc"));
  put_zeros(out, 4);
  put_u32(out, 1);
  put_u32(out, 12);
  out.insert(out.end(), {'e', 'n', 'U', 'S'});
  put_u32(out, static_cast<std::uint32_t>(utf16.size()));
  put_u32(out, 28);
  out.insert(out.end(), utf16.begin(), utf16.end());
  return out;
}

std::vector<std::uint8_t> xyz_type(double x, double y, double z) {
  Buffer out;
  put_u32(out, sig("XYZ "));
  put_zeros(out, 4);
  put_s15(out, x);
  put_s15(out, y);
  put_s15(out, z);
  return out;
}

std::vector<std::uint8_t> curve_elem(const curve::Curve& c) {
  Buffer out;
  switch (c.shape.index()) {
    case 0:
      put_u32(out, sig("curv"));
      put_zeros(out, 8);
      break;
    case 1:
      put_u32(out, sig("para"));
      put_zeros(out, 4);
      put_u16(out, 0);
      put_zeros(out, 2);
      put_s15(out, std::get<curve::Gamma>(c.shape).g);
      break;
    case 2: {
      const auto& p = std::get<curve::Parametric>(c.shape);
      static constexpr std::size_t counts[] = {1, 3, 4, 5, 7};
      put_u32(out, sig("para"));
      put_zeros(out, 4);
      put_u16(out, p.kind);
      put_zeros(out, 2);
      for (std::size_t i = 0; i < counts[std::min<std::size_t>(p.kind, 4)]; ++i) put_s15(out, p.params[i]);
      break;
    }
    default: {
      const auto& v = std::get<curve::Table>(c.shape).values;
      put_u32(out, sig("curv"));
      put_zeros(out, 4);
      put_u32(out, static_cast<std::uint32_t>(v.size()));
      for (float x : v) put_u16(out, entry16(x));
    }
  }
  return out;
}

void append_curve_run(std::vector<std::uint8_t>& out, const std::vector<curve::Curve>& curves) {
  for (const auto& c : curves) {
    const auto e = curve_elem(c);
    out.insert(out.end(), e.begin(), e.end());
    pad4(out);
  }
}

std::vector<std::uint8_t> encode(const profile::Profile& p) {
  std::vector<std::pair<std::uint32_t, Buffer>> tags;
  tags.emplace_back(sig("desc"), mluc(p.description));
  tags.emplace_back(sig("cprt"), mluc(p.copyright));
  tags.emplace_back(sig("wtpt"), xyz_type(p.white_point[0], p.white_point[1], p.white_point[2]));
  if (p.black_point) tags.emplace_back(sig("bkpt"), xyz_type((*p.black_point)[0], (*p.black_point)[1], (*p.black_point)[2]));
  if (p.chad) tags.emplace_back(sig("chad"), sf32(*p.chad));
  if (p.colorants) {
    const auto& m = *p.colorants;
    const std::uint32_t names[] = {sig("rXYZ"), sig("gXYZ"), sig("bXYZ")};
    for (int j = 0; j < 3; ++j) tags.emplace_back(names[j], xyz_type(m[j], m[3 + j], m[6 + j]));
  }
  if (p.trc) {
    const std::uint32_t names[] = {sig("rTRC"), sig("gTRC"), sig("bTRC")};
    for (int j = 0; j < 3; ++j) tags.emplace_back(names[j], curve_elem((*p.trc)[j]));
  }
  if (p.gray_trc) tags.emplace_back(sig("kTRC"), curve_elem(*p.gray_trc));
  const std::uint32_t a2b[] = {sig("A2B0"), sig("A2B1"), sig("A2B2")};
  const std::uint32_t b2a[] = {sig("B2A0"), sig("B2A1"), sig("B2A2")};
  for (int i = 0; i < 3; ++i)
    if (p.a2b[i])
      if (auto e = lut_element(*p.a2b[i], true)) tags.emplace_back(a2b[i], std::move(*e));
  for (int i = 0; i < 3; ++i)
    if (p.b2a[i])
      if (auto e = lut_element(*p.b2a[i], false)) tags.emplace_back(b2a[i], std::move(*e));

  const std::size_t data_start = 132 + 12 * tags.size();
  Buffer data;
  struct Entry {
    std::uint32_t sig, offset, size;
  };
  std::vector<Entry> table;
  std::vector<std::pair<const Buffer*, Entry>> stored;  // each payload written once
  for (const auto& [signature, payload] : tags) {
    const auto same = std::find_if(stored.begin(), stored.end(), [&](const auto& s) { return *s.first == payload; });
    if (same != stored.end()) {
      table.push_back({signature, same->second.offset, same->second.size});
      continue;
    }
    const Entry e{signature, static_cast<std::uint32_t>(data_start + data.size()),
                  static_cast<std::uint32_t>(payload.size())};
    table.push_back(e);
    stored.emplace_back(&payload, e);
    data.insert(data.end(), payload.begin(), payload.end());
    pad4(data);
  }

  Buffer out;
  out.reserve(data_start + data.size());
  put_u32(out, static_cast<std::uint32_t>(data_start + data.size()));
  put_u32(out, 0);
  out.insert(out.end(), {0x04, 0x30, 0x00, 0x00});
  put_u32(out, p.profile_class.to_sig());
  put_u32(out, p.color_space.to_sig());
  put_u32(out, p.pcs == profile::Pcs::Lab ? sig("Lab ") : sig("XYZ "));
  out.insert(out.end(), {0x07, 0xEA, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  put_u32(out, sig("acsp"));
  put_zeros(out, 24);  // platform, flags, manufacturer, model, attributes
  put_u32(out, static_cast<std::uint32_t>(p.intent));
  out.insert(out.end(), {0x00, 0x00, 0xF6, 0xD6, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xD3, 0x2D});
  put_zeros(out, 4 + 16 + 28);  // creator, profile ID, reserved
  put_u32(out, static_cast<std::uint32_t>(tags.size()));
  for (const Entry& e : table) {
    put_u32(out, e.sig);
    put_u32(out, e.offset);
    put_u32(out, e.size);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace quorvantis::cms::write
