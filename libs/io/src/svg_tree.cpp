// From SVG text to the parsed drawing: styles (presentation attributes,
// simple style sheets, style attributes, inheritance), lengths at 96 user
// units per inch, the root's view box, `use` expansion, gradient references
// with their inherited attributes, path data and the basic shapes.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string_view>
#include <unordered_map>

#include "quorvantis/base/text.h"

#include "svg_tree.h"
#include "svg_xml.h"

namespace quorvantis::io::svg {
namespace {

using xml::Dom;
using xml::Element;

constexpr std::size_t kMaxUseNesting = 32;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}


// ---- numbers, lengths, lists ----

struct Cursor {
  std::string_view s;
  std::size_t at = 0;

  void skip_separators() {
    while (at < s.size() && (is_space(s[at]) || s[at] == ',')) ++at;
  }
  void skip_spaces() {
    while (at < s.size() && is_space(s[at])) ++at;
  }
  bool done() {
    skip_separators();
    return at >= s.size();
  }
  std::optional<double> number() {
    skip_separators();
    if (at >= s.size()) return std::nullopt;
    std::size_t end = at;
    if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
    bool digits = false, dot = false;
    while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || (s[end] == '.' && !dot))) {
      if (s[end] == '.') dot = true;
      else digits = true;
      ++end;
    }
    if (!digits) return std::nullopt;
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
      std::size_t e = end + 1;
      if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
      if (e < s.size() && s[e] >= '0' && s[e] <= '9') {
        while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
        end = e;
      }
    }
    double v = 0.0;
    const char* first = s.data() + at + (s[at] == '+' ? 1 : 0);
    auto [ptr, ec] = std::from_chars(first, s.data() + end, v);
    if (ec != std::errc{} && ec != std::errc::result_out_of_range) return std::nullopt;
    at = end;
    return v;
  }
  // An arc flag: one character 0 or 1, no separator needed after it.
  std::optional<bool> flag() {
    skip_separators();
    if (at < s.size() && (s[at] == '0' || s[at] == '1')) return s[at++] == '1';
    return std::nullopt;
  }
};

enum class Axis : std::uint8_t { X, Y, Other };

struct Viewport {
  double width = 100.0, height = 100.0;
  double along(Axis axis) const {
    if (axis == Axis::X) return width;
    if (axis == Axis::Y) return height;
    return std::sqrt((width * width + height * height) / 2.0);
  }
};

std::optional<double> length_in(std::string_view text, Axis axis, const Viewport& vp, double font_size) {
  Cursor c{trim(text)};
  auto v = c.number();
  if (!v) return std::nullopt;
  const std::string unit = base::ascii_lower(trim(c.s.substr(c.at)));
  if (unit.empty() || unit == "px") return *v;
  if (unit == "%") return *v / 100.0 * vp.along(axis);
  if (unit == "pt") return *v * 96.0 / 72.0;
  if (unit == "pc") return *v * 16.0;
  if (unit == "mm") return *v * 96.0 / 25.4;
  if (unit == "cm") return *v * 96.0 / 2.54;
  if (unit == "in") return *v * 96.0;
  if (unit == "em") return *v * font_size;
  if (unit == "ex") return *v * font_size / 2.0;
  return std::nullopt;
}

std::optional<double> plain_number(std::string_view text) {
  Cursor c{trim(text)};
  auto v = c.number();
  if (!v || !trim(c.s.substr(c.at)).empty()) return std::nullopt;
  return v;
}

// A number or a percentage as a fraction (50% gives 0.5).
std::optional<double> number_or_percent(std::string_view text) {
  Cursor c{trim(text)};
  auto v = c.number();
  if (!v) return std::nullopt;
  const std::string_view rest = trim(c.s.substr(c.at));
  if (rest == "%") return *v / 100.0;
  if (!rest.empty()) return std::nullopt;
  return v;
}

// ---- colours ----

struct NamedColor {
  std::string_view name;
  std::uint32_t rgb;
};
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF}, {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkgrey", 0xA9A9A9}, {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00}, {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F}, {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F}, {"darkslategrey", 0x2F4F4F}, {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493}, {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF}, {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0}, {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520}, {"gray", 0x808080}, {"grey", 0x808080}, {"green", 0x008000},
    {"greenyellow", 0xADFF2F}, {"honeydew", 0xF0FFF0}, {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5}, {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080}, {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3}, {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA}, {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0}, {"lime", 0x00FF00}, {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3}, {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE}, {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585}, {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA}, {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5}, {"navajowhite", 0xFFDEAD}, {"navy", 0x000080}, {"oldlace", 0xFDF5E6},
    {"olive", 0x808000}, {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500}, {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6}, {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98}, {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5}, {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F},
    {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD}, {"powderblue", 0xB0E0E6}, {"purple", 0x800080},
    {"rebeccapurple", 0x663399}, {"red", 0xFF0000}, {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513}, {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE}, {"sienna", 0xA0522D}, {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD}, {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F}, {"steelblue", 0x4682B4}, {"tan", 0xD2B48C}, {"teal", 0x008080},
    {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3}, {"white", 0xFFFFFF}, {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32}};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint8_t channel_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

// A colour with its own alpha (1 unless rgba() or #rrggbbaa gave one).
struct Color {
  Rgb8 rgb{};
  double alpha = 1.0;
};

std::optional<Color> parse_color(std::string_view text, const Color& current) {
  text = trim(text);
  const std::string l = base::ascii_lower(text);
  if (l == "currentcolor") return current;
  if (l.starts_with("#")) {
    std::vector<int> d;
    for (char c : l.substr(1)) {
      const int h = hex_digit(c);
      if (h < 0) return std::nullopt;
      d.push_back(h);
    }
    if (d.size() == 3 || d.size() == 4)
      return Color{{std::uint8_t(d[0] * 17), std::uint8_t(d[1] * 17), std::uint8_t(d[2] * 17)},
                   d.size() == 4 ? d[3] * 17 / 255.0 : 1.0};
    if (d.size() == 6 || d.size() == 8)
      return Color{{std::uint8_t(d[0] * 16 + d[1]), std::uint8_t(d[2] * 16 + d[3]), std::uint8_t(d[4] * 16 + d[5])},
                   d.size() == 8 ? (d[6] * 16 + d[7]) / 255.0 : 1.0};
    return std::nullopt;
  }
  if (l.starts_with("rgb(") || l.starts_with("rgba(")) {
    const auto open = l.find('('), close = l.rfind(')');
    if (close == std::string::npos || close < open) return std::nullopt;
    std::string inner = l.substr(open + 1, close - open - 1);
    std::replace(inner.begin(), inner.end(), '/', ',');
    Cursor c{inner};
    Color out;
    for (int i = 0; i < 4; ++i) {
      auto v = c.number();
      if (!v) {
        if (i < 3) return std::nullopt;
        break;
      }
      const bool percent = c.at < inner.size() && inner[c.at] == '%';
      if (percent) ++c.at;
      if (i < 3) out.rgb[static_cast<std::size_t>(i)] = channel_byte(percent ? *v * 2.55 : *v);
      else out.alpha = std::clamp(percent ? *v / 100.0 : *v, 0.0, 1.0);
    }
    return out;
  }
  for (const NamedColor& n : kNamedColors)
    if (n.name == l)
      return Color{{std::uint8_t(n.rgb >> 16), std::uint8_t((n.rgb >> 8) & 0xFF), std::uint8_t(n.rgb & 0xFF)}, 1.0};
  return std::nullopt;
}

// ---- transforms ----

Affine parse_transform(std::string_view text) {
  Affine out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (is_space(text[at]) || text[at] == ',')) ++at;
    const std::size_t name_end = text.find('(', at);
    if (name_end == std::string_view::npos) break;
    const std::string_view name = trim(text.substr(at, name_end - at));
    const std::size_t close = text.find(')', name_end);
    if (close == std::string_view::npos) return Affine{};
    Cursor c{text.substr(name_end + 1, close - name_end - 1)};
    std::vector<double> a;
    while (auto v = c.number()) a.push_back(*v);
    Affine t;
    if (name == "matrix" && a.size() == 6) {
      t = Affine{{a[0], a[1], a[2], a[3], a[4], a[5]}};
    } else if (name == "translate" && !a.empty()) {
      t = Affine::translate(a[0], a.size() > 1 ? a[1] : 0.0);
    } else if (name == "scale" && !a.empty()) {
      t = Affine::scale(a[0], a.size() > 1 ? a[1] : a[0]);
    } else if (name == "rotate" && !a.empty()) {
      const double r = a[0] * std::numbers::pi / 180.0;
      t = Affine{{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0}};
      if (a.size() >= 3)
        t = Affine::translate(-a[1], -a[2]).then(t).then(Affine::translate(a[1], a[2]));
    } else if (name == "skewX" && !a.empty()) {
      t = Affine{{1, 0, std::tan(a[0] * std::numbers::pi / 180.0), 1, 0, 0}};
    } else if (name == "skewY" && !a.empty()) {
      t = Affine{{1, std::tan(a[0] * std::numbers::pi / 180.0), 0, 1, 0, 0}};
    } else {
      return Affine{};  // an invalid list counts as none
    }
    out = t.then(out);  // later items apply first
    at = close + 1;
  }
  return out;
}

// ---- path data ----

void arc_to_cubics(std::vector<Segment>& out, Point p0, double rx, double ry, double angle, bool large, bool sweep,
                   Point p1) {
  if (p0.x == p1.x && p0.y == p1.y) return;
  rx = std::abs(rx), ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    out.push_back({SegmentKind::Line, {p1}});
    return;
  }
  const double phi = angle * std::numbers::pi / 180.0, cs = std::cos(phi), sn = std::sin(phi);
  const double dx = (p0.x - p1.x) / 2, dy = (p0.y - p1.y) / 2;
  const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  double k = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  if (large == sweep) k = -k;
  const double cxp = k * rx * y1 / ry, cyp = -k * ry * x1 / rx;
  const double cx = cs * cxp - sn * cyp + (p0.x + p1.x) / 2, cy = sn * cxp + cs * cyp + (p0.y + p1.y) / 2;
  auto angle_of = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double t1 = angle_of(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
  double dt = angle_of((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
  if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
  if (sweep && dt < 0) dt += 2 * std::numbers::pi;
  const int n = std::max(1, static_cast<int>(std::ceil(std::abs(dt) / (std::numbers::pi / 2) - 1e-9)));
  const double step = dt / n, alpha = 4.0 / 3.0 * std::tan(step / 4);
  auto at = [&](double t) {
    return Point{cx + rx * std::cos(t) * cs - ry * std::sin(t) * sn, cy + rx * std::cos(t) * sn + ry * std::sin(t) * cs};
  };
  auto deriv = [&](double t) {
    return Point{-rx * std::sin(t) * cs - ry * std::cos(t) * sn, -rx * std::sin(t) * sn + ry * std::cos(t) * cs};
  };
  double t = t1;
  for (int i = 0; i < n; ++i) {
    const double u = t + step;
    const Point a = at(t), b = at(u), da = deriv(t), db = deriv(u);
    const Point end = i == n - 1 ? p1 : b;
    out.push_back({SegmentKind::Cubic,
                   {Point{a.x + alpha * da.x, a.y + alpha * da.y}, Point{b.x - alpha * db.x, b.y - alpha * db.y}, end}});
    t = u;
  }
}

// Path data up to its first error, as SVG asks.
std::vector<Segment> parse_path(std::string_view d) {
  std::vector<Segment> out;
  Cursor c{d};
  Point cur{0, 0}, start{0, 0}, last_ctrl{0, 0};
  char cmd = 0, prev = 0;
  bool has_move = false;
  while (!c.done()) {
    const char ch = d[c.at];
    if (std::isalpha(static_cast<unsigned char>(ch))) {
      cmd = ch;
      ++c.at;
    } else if (cmd == 0) {
      break;
    } else if (cmd == 'M') {
      cmd = 'L';
    } else if (cmd == 'm') {
      cmd = 'l';
    } else if (cmd == 'Z' || cmd == 'z') {
      break;
    }
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    if (!has_move && up != 'M') break;
    auto num = [&]() { return c.number(); };
    // x before y: the two reads must not be function arguments, whose
    // order of evaluation is unspecified.
    auto pt = [&]() -> std::optional<Point> {
      const auto x = c.number();
      if (!x) return std::nullopt;
      const auto y = c.number();
      if (!y) return std::nullopt;
      return rel ? Point{cur.x + *x, cur.y + *y} : Point{*x, *y};
    };
    bool ok = true;
    switch (up) {
      case 'M': {
        auto p = pt();
        if (!(ok = p.has_value())) break;
        out.push_back({SegmentKind::Move, {*p}});
        cur = start = *p;
        has_move = true;
        break;
      }
      case 'L': {
        auto p = pt();
        if (!(ok = p.has_value())) break;
        out.push_back({SegmentKind::Line, {*p}});
        cur = *p;
        break;
      }
      case 'H': {
        auto x = num();
        if (!(ok = x.has_value())) break;
        cur.x = rel ? cur.x + *x : *x;
        out.push_back({SegmentKind::Line, {cur}});
        break;
      }
      case 'V': {
        auto y = num();
        if (!(ok = y.has_value())) break;
        cur.y = rel ? cur.y + *y : *y;
        out.push_back({SegmentKind::Line, {cur}});
        break;
      }
      case 'C': {
        auto a = pt(), b = pt(), p = pt();
        if (!(ok = a && b && p)) break;
        out.push_back({SegmentKind::Cubic, {*a, *b, *p}});
        last_ctrl = *b, cur = *p;
        break;
      }
      case 'S': {
        const char pu = static_cast<char>(std::toupper(static_cast<unsigned char>(prev)));
        const Point a = (pu == 'C' || pu == 'S') ? Point{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y} : cur;
        auto b = pt(), p = pt();
        if (!(ok = b && p)) break;
        out.push_back({SegmentKind::Cubic, {a, *b, *p}});
        last_ctrl = *b, cur = *p;
        break;
      }
      case 'Q': {
        auto a = pt(), p = pt();
        if (!(ok = a && p)) break;
        out.push_back({SegmentKind::Quad, {*a, *p}});
        last_ctrl = *a, cur = *p;
        break;
      }
      case 'T': {
        const char pu = static_cast<char>(std::toupper(static_cast<unsigned char>(prev)));
        const Point a = (pu == 'Q' || pu == 'T') ? Point{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y} : cur;
        auto p = pt();
        if (!(ok = p.has_value())) break;
        out.push_back({SegmentKind::Quad, {a, *p}});
        last_ctrl = a, cur = *p;
        break;
      }
      case 'A': {
        auto rx = num(), ry = num(), rot = num();
        auto large = c.flag(), sweep = c.flag();
        auto p = pt();
        if (!(ok = rx && ry && rot && large && sweep && p)) break;
        arc_to_cubics(out, cur, *rx, *ry, *rot, *large, *sweep, *p);
        cur = *p;
        break;
      }
      case 'Z':
        out.push_back({SegmentKind::Close, {}});
        cur = start;
        break;
      default:
        ok = false;
    }
    if (!ok) break;
    prev = cmd;
  }
  return out;
}

// ---- style sheets ----

struct Rule {
  std::string tag;  // empty: any
  std::string id;
  std::vector<std::string> classes;
  std::array<int, 3> specificity{};
  std::size_t order = 0;
  std::vector<std::pair<std::string, std::string>> declarations;
};

std::vector<std::pair<std::string, std::string>> parse_declarations(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(';', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view decl = text.substr(at, end - at);
    const auto colon = decl.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = trim(decl.substr(colon + 1));
      if (const auto bang = value.find("!important"); bang != std::string_view::npos)
        value = trim(value.substr(0, bang));
      out.emplace_back(base::ascii_lower(trim(decl.substr(0, colon))), std::string(value));
    }
    at = end + 1;
  }
  return out;
}

// Compound selectors of tags, ids and classes; rules with anything else
// (combinators, attributes, pseudo-classes) are left out.
std::optional<Rule> parse_selector(std::string_view sel) {
  sel = trim(sel);
  if (sel.empty()) return std::nullopt;
  Rule r;
  if (sel == "*") return r;
  std::size_t at = 0;
  auto ident = [&]() {
    const std::size_t from = at;
    while (at < sel.size() && (std::isalnum(static_cast<unsigned char>(sel[at])) || sel[at] == '-' || sel[at] == '_'))
      ++at;
    return std::string(sel.substr(from, at - from));
  };
  if (at < sel.size() && sel[at] != '.' && sel[at] != '#') {
    r.tag = ident();
    if (r.tag.empty()) return std::nullopt;
    r.specificity[2] = 1;
  }
  while (at < sel.size()) {
    const char kind = sel[at++];
    const std::string name = ident();
    if (name.empty()) return std::nullopt;
    if (kind == '#') r.id = name, ++r.specificity[0];
    else if (kind == '.') r.classes.push_back(name), ++r.specificity[1];
    else return std::nullopt;
  }
  return r;
}

void parse_sheet(std::string_view css, std::vector<Rule>& rules) {
  std::string text;
  for (std::size_t i = 0; i < css.size(); ++i) {  // comments out
    if (css.substr(i, 2) == "/*") {
      const auto end = css.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    text += css[i];
  }
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find('{', at);
    if (open == std::string::npos) break;
    const auto close = text.find('}', open);
    if (close == std::string::npos) break;
    const std::string_view selectors = trim(std::string_view(text).substr(at, open - at));
    const auto decls = parse_declarations(std::string_view(text).substr(open + 1, close - open - 1));
    at = close + 1;
    if (selectors.starts_with("@")) continue;  // at-rules are not read
    std::size_t s = 0;
    while (s <= selectors.size()) {
      auto comma = selectors.find(',', s);
      if (comma == std::string_view::npos) comma = selectors.size();
      if (auto rule = parse_selector(selectors.substr(s, comma - s))) {
        rule->order = rules.size();
        rule->declarations = decls;
        rules.push_back(std::move(*rule));
      }
      s = comma + 1;
    }
  }
}

bool matches(const Rule& r, const Element& e) {
  if (!r.tag.empty() && r.tag != e.name) return false;
  if (!r.id.empty()) {
    const std::string* id = e.attribute("id");
    if (!id || *id != r.id) return false;
  }
  if (!r.classes.empty()) {
    const std::string* cls = e.attribute("class");
    if (!cls) return false;
    for (const std::string& want : r.classes) {
      bool found = false;
      std::string_view names = *cls;
      std::size_t i = 0;
      while (i < names.size()) {
        while (i < names.size() && is_space(names[i])) ++i;
        const std::size_t from = i;
        while (i < names.size() && !is_space(names[i])) ++i;
        if (names.substr(from, i - from) == want) found = true;
      }
      if (!found) return false;
    }
  }
  return true;
}

constexpr std::string_view kProperties[] = {
    "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "visibility", "font-family",
    "font-size", "font-weight", "font-style", "text-anchor", "color", "marker-start", "marker-mid", "marker-end",
    "opacity", "mix-blend-mode", "clip-path", "mask", "filter", "display", "stop-color", "stop-opacity"};
constexpr std::string_view kInherited[] = {
    "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "visibility", "font-family",
    "font-weight", "font-style", "text-anchor", "color", "marker-start", "marker-mid", "marker-end"};

bool is_property(std::string_view name) { return std::ranges::find(kProperties, name) != std::end(kProperties); }
bool is_inherited(std::string_view name) { return std::ranges::find(kInherited, name) != std::end(kInherited); }

using Props = std::map<std::string, std::string, std::less<>>;

// ---- bounds ----

std::optional<Box> unite(std::optional<Box> a, const std::optional<Box>& b) {
  if (!b) return a;
  if (!a) return b;
  return Box{std::min((*a)[0], (*b)[0]), std::min((*a)[1], (*b)[1]), std::max((*a)[2], (*b)[2]),
             std::max((*a)[3], (*b)[3])};
}

std::optional<Box> mapped(const Box& local, const Affine& m) {
  std::optional<Box> out;
  for (const Point p : {Point{local[0], local[1]}, Point{local[2], local[1]}, Point{local[0], local[3]},
                        Point{local[2], local[3]}}) {
    const Point q = m.apply(p);
    out = unite(out, Box{q.x, q.y, q.x, q.y});
  }
  return out;
}

// Every point and control point mapped (the curve lies within them), then
// widened by half the stroke with room for miter joins.
std::optional<Box> path_bounds(const PathNode& p) {
  std::optional<Box> out;
  for (const Segment& s : p.segments) {
    const int n = s.kind == SegmentKind::Close ? 0 : s.kind == SegmentKind::Quad ? 2 : s.kind == SegmentKind::Cubic ? 3 : 1;
    for (int i = 0; i < n; ++i) {
      const Point q = p.transform.apply(s.p[static_cast<std::size_t>(i)]);
      out = unite(out, Box{q.x, q.y, q.x, q.y});
    }
  }
  if (!out) return out;
  if (p.stroke) {
    const double scale = std::sqrt(std::abs(p.transform.m[0] * p.transform.m[3] - p.transform.m[1] * p.transform.m[2]));
    const double stretch = std::max({std::hypot(p.transform.m[0], p.transform.m[1]),
                                     std::hypot(p.transform.m[2], p.transform.m[3]), scale});
    const double reach = p.stroke->width / 2.0 * stretch *
                         (p.stroke->join == Join::Miter || p.stroke->join == Join::MiterClip
                              ? std::max(1.5, std::min<double>(p.stroke->miter_limit, 10.0))
                              : 1.5);
    (*out)[0] -= reach, (*out)[1] -= reach, (*out)[2] += reach, (*out)[3] += reach;
  }
  return out;
}

// ---- the builder ----

struct Inherited {
  Props props;
  double font_size = 12.0;
};

class Builder {
 public:
  Builder(Dom dom, const Fonts* fonts) : dom_(std::move(dom)), fonts_(fonts) {}

  std::expected<Tree, std::string> run();

 private:
  Element& el(std::int32_t i) { return dom_.elements[static_cast<std::size_t>(i)]; }
  std::expected<void, std::string> expand_uses(std::int32_t index, std::vector<std::int32_t>& origins,
                                               std::size_t uses, std::size_t depth);
  std::int32_t copy(std::int32_t from, std::size_t depth);
  void inject_ids();
  Props specified(std::int32_t index);
  Inherited inherit(const Inherited& parent, const Props& own) const;
  std::optional<Node> build(std::int32_t index, const Inherited& parent, const Affine& parent_transform,
                            std::size_t depth);
  std::vector<Node> build_children(std::int32_t index, const Inherited& inherited, const Affine& transform,
                                   std::size_t depth);
  std::optional<std::vector<Segment>> shape(const Element& e, const Inherited& style);
  std::optional<Paint> paint(std::string_view value, const Inherited& style, float& opacity,
                             const std::vector<Segment>& segments);
  std::optional<FillStyle> fill_of(const Inherited& style, const std::vector<Segment>& segments);
  std::optional<StrokeStyle> stroke_of(const Inherited& style, const std::vector<Segment>& segments);
  std::optional<Paint> gradient(std::int32_t index, const std::vector<Segment>& segments, float& opacity);
  std::optional<TextNode> text(std::int32_t index, const Inherited& style, const Affine& transform);
  void collect_text(std::int32_t index, const Inherited& style, std::vector<TextChunk>& chunks, bool top);
  double length(const Element& e, std::string_view key, Axis axis, const Inherited& style, double fallback = 0.0);
  Color current_color(const Inherited& style) const;
  std::int32_t find_id(std::string_view reference) const;
  std::optional<Box> filter_region(const std::optional<Box>& painted, std::string_view filter, const Affine& transform);

  Dom dom_;
  const Fonts* fonts_;
  std::vector<Rule> rules_;
  std::unordered_map<std::string, std::int32_t> ids_;
  std::set<std::string> original_ids_;
  std::vector<std::uint8_t> is_copy_;
  Viewport viewport_;
  std::size_t next_id_ = 0;
};

std::int32_t Builder::find_id(std::string_view reference) const {
  reference = trim(reference);
  if (reference.starts_with("url(")) {
    const auto close = reference.find(')');
    if (close == std::string_view::npos) return -1;
    reference = trim(reference.substr(4, close - 4));
    if (reference.size() >= 2 && (reference.front() == '"' || reference.front() == '\''))
      reference = reference.substr(1, reference.size() - 2);
  }
  if (!reference.starts_with("#")) return -1;
  const auto it = ids_.find(std::string(reference.substr(1)));
  return it == ids_.end() ? -1 : it->second;
}

// The filter region bounds what a filter may paint: by default the
// element's box widened by a tenth on every side.
std::optional<Box> Builder::filter_region(const std::optional<Box>& painted, std::string_view filter,
                                          const Affine& transform) {
  const std::int32_t target = find_id(filter);
  const Element* f = target >= 0 && el(target).name == "filter" ? &el(target) : nullptr;
  auto value = [&](std::string_view key, double fallback, Axis axis, bool user) {
    const std::string* v = f ? f->attribute(key) : nullptr;
    if (!v) return fallback;
    return user ? length_in(*v, axis, viewport_, 12.0).value_or(fallback) : number_or_percent(*v).value_or(fallback);
  };
  const bool user = f && f->attribute("filterUnits") && trim(*f->attribute("filterUnits")) == "userSpaceOnUse";
  if (user) {
    const double x = value("x", 0, Axis::X, true), y = value("y", 0, Axis::Y, true);
    const double w = value("width", viewport_.width, Axis::X, true), h = value("height", viewport_.height, Axis::Y, true);
    return mapped(Box{x, y, x + w, y + h}, transform);
  }
  if (!painted) return std::nullopt;
  const double bw = (*painted)[2] - (*painted)[0], bh = (*painted)[3] - (*painted)[1];
  const double x = value("x", -0.1, Axis::X, false), y = value("y", -0.1, Axis::Y, false);
  const double w = value("width", 1.2, Axis::X, false), h = value("height", 1.2, Axis::Y, false);
  const double x0 = (*painted)[0] + x * bw, y0 = (*painted)[1] + y * bh;
  return Box{x0, y0, x0 + w * bw, y0 + h * bh};
}

std::int32_t Builder::copy(std::int32_t from, std::size_t depth) {
  Element e = el(from);
  e.erase("id");
  const std::int32_t index = dom_.add(std::move(e));
  is_copy_.resize(dom_.elements.size(), 0);
  is_copy_[static_cast<std::size_t>(index)] = 1;
  if (depth >= xml::kMaxNesting) {
    std::erase_if(el(index).items, [](const xml::Item& item) { return item.element >= 0; });
    return index;
  }
  for (std::size_t i = 0; i < el(index).items.size(); ++i) {
    const std::int32_t child = el(index).items[i].element;
    if (child < 0) continue;
    const std::int32_t copied = copy(child, depth + 1);
    el(index).items[i].element = copied;
  }
  return index;
}

std::expected<void, std::string> Builder::expand_uses(std::int32_t index, std::vector<std::int32_t>& origins,
                                                      std::size_t uses, std::size_t depth) {
  if (dom_.elements.size() > xml::kMaxElements) return std::unexpected("the maximum number of SVG elements has been reached");
  if (depth >= 2 * xml::kMaxNesting) return {};
  if (el(index).name == "use") {
    const std::string* href = el(index).attribute("href");
    const std::int32_t target = href ? find_id(*href) : -1;
    const bool cycle = target >= 0 && std::ranges::find(origins, target) != origins.end();
    if (target < 0 || cycle || uses >= kMaxUseNesting) {
      el(index).name = "g";  // draws nothing, like an unresolved reference
      el(index).erase("href");
      el(index).items.clear();
      return {};
    }
    Element& use = el(index);
    Inherited none;
    const double x = length(use, "x", Axis::X, none), y = length(use, "y", Axis::Y, none);
    std::string transform = use.attribute("transform") ? *use.attribute("transform") : std::string();
    transform += fmt::format(" translate({},{})", x, y);
    const std::string* w = use.attribute("width");
    const std::string* h = use.attribute("height");
    const std::optional<double> uw = w ? length_in(*w, Axis::X, viewport_, 12.0) : std::nullopt;
    const std::optional<double> uh = h ? length_in(*h, Axis::Y, viewport_, 12.0) : std::nullopt;
    use.name = "g";
    for (std::string_view key : {"x", "y", "width", "height", "href"}) use.erase(key);
    use.set("transform", transform);
    use.items.clear();
    const std::int32_t copied = copy(target, depth + 1);
    Element& c = el(copied);
    if (c.name == "symbol") {
      c.name = "g";
      if (const std::string* vb = c.attribute("viewBox")) {
        Cursor cur{*vb};
        auto vx = cur.number(), vy = cur.number(), vw = cur.number(), vh = cur.number();
        if (vx && vy && vw && vh && *vw > 0 && *vh > 0) {
          const double sx = uw.value_or(*vw) / *vw, sy = uh.value_or(*vh) / *vh;
          const double s = std::min(sx, sy);
          c.set("transform", fmt::format("matrix({},0,0,{},{},{})", s, s, -*vx * s, -*vy * s));
        }
      }
      for (std::string_view key : {"viewBox", "preserveAspectRatio", "x", "y", "width", "height"}) c.erase(key);
    }
    el(index).items.push_back({copied, {}});
    origins.push_back(target);
    auto r = expand_uses(copied, origins, uses + 1, depth + 1);
    origins.pop_back();
    return r;
  }
  origins.push_back(index);
  for (std::size_t i = 0; i < el(index).items.size(); ++i) {
    const std::int32_t child = el(index).items[i].element;
    if (child < 0) continue;
    if (auto r = expand_uses(child, origins, uses, depth + 1); !r) {
      origins.pop_back();
      return r;
    }
  }
  origins.pop_back();
  return {};
}

void Builder::inject_ids() {
  for (std::size_t i = 0; i < dom_.elements.size(); ++i) {
    Element& e = dom_.elements[i];
    if (e.attribute("id")) continue;
    std::string id;
    do id = fmt::format("qv-{}", next_id_++);
    while (original_ids_.contains(id));
    e.set("id", id);
  }
}

Props Builder::specified(std::int32_t index) {
  const Element& e = el(index);
  Props out;
  for (const auto& [k, v] : e.attributes)
    if (is_property(k)) out[k] = v;
  std::vector<const Rule*> hits;
  for (const Rule& r : rules_)
    if (matches(r, e)) hits.push_back(&r);
  std::ranges::stable_sort(hits, [](const Rule* a, const Rule* b) {
    return a->specificity != b->specificity ? a->specificity < b->specificity : a->order < b->order;
  });
  for (const Rule* r : hits)
    for (const auto& [k, v] : r->declarations)
      if (is_property(k)) out[k] = v;
  if (const std::string* style = e.attribute("style"))
    for (const auto& [k, v] : parse_declarations(*style))
      if (is_property(k)) out[k] = v;
  return out;
}

Inherited Builder::inherit(const Inherited& parent, const Props& own) const {
  Inherited out;
  for (const auto& [k, v] : parent.props)
    if (is_inherited(k)) out.props[k] = v;
  out.font_size = parent.font_size;
  for (const auto& [k, v] : own) {
    if (trim(v) == "inherit") {
      if (auto it = parent.props.find(k); it != parent.props.end()) out.props[k] = it->second;
      else out.props.erase(k);
      continue;
    }
    if (k == "font-size") {
      Viewport em{parent.font_size * 100.0, parent.font_size * 100.0};
      if (auto size = length_in(v, Axis::X, em, parent.font_size); size && *size > 0) out.font_size = *size;
      continue;
    }
    out.props[k] = v;
  }
  return out;
}

double Builder::length(const Element& e, std::string_view key, Axis axis, const Inherited& style, double fallback) {
  const std::string* v = e.attribute(key);
  if (!v) return fallback;
  return length_in(*v, axis, viewport_, style.font_size).value_or(fallback);
}

Color Builder::current_color(const Inherited& style) const {
  const auto it = style.props.find("color");
  if (it == style.props.end()) return {};
  return parse_color(it->second, Color{}).value_or(Color{});
}

std::string_view prop(const Inherited& s, std::string_view key, std::string_view fallback) {
  const auto it = s.props.find(key);
  return it == s.props.end() ? fallback : std::string_view(it->second);
}

double opacity_value(std::string_view text) {
  auto v = number_or_percent(text);
  return v ? std::clamp(*v, 0.0, 1.0) : 1.0;
}

std::optional<std::array<double, 4>> control_box(const std::vector<Segment>& segments) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Segment& s : segments) {
    const int n = s.kind == SegmentKind::Close ? 0 : s.kind == SegmentKind::Quad ? 2 : s.kind == SegmentKind::Cubic ? 3 : 1;
    for (int i = 0; i < n; ++i) {
      const Point p = s.p[static_cast<std::size_t>(i)];
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  }
  if (!(x0 <= x1)) return std::nullopt;
  return std::array<double, 4>{x0, y0, x1, y1};
}

std::optional<Paint> Builder::gradient(std::int32_t index, const std::vector<Segment>& segments, float& opacity) {
  // Attributes and stops come from the first element along the href chain
  // that has them.
  std::vector<std::int32_t> chain;
  for (std::int32_t at = index; at >= 0 && chain.size() < 64;) {
    if (std::ranges::find(chain, at) != chain.end()) break;
    const std::string& name = el(at).name;
    if (name != "linearGradient" && name != "radialGradient") break;
    chain.push_back(at);
    const std::string* href = el(at).attribute("href");
    at = href ? find_id(*href) : -1;
  }
  auto attr = [&](std::string_view key) -> const std::string* {
    for (std::int32_t i : chain)
      if (const std::string* v = el(i).attribute(key)) return v;
    return nullptr;
  };
  std::vector<Stop> stops;
  for (std::int32_t i : chain) {
    float last = 0.0f;
    for (const xml::Item& item : el(i).items) {
      if (item.element < 0 || el(item.element).name != "stop") continue;
      const Props own = specified(item.element);
      Stop s;
      const std::string* off = el(item.element).attribute("offset");
      s.offset = std::max(last, static_cast<float>(std::clamp(off ? number_or_percent(*off).value_or(0.0) : 0.0, 0.0, 1.0)));
      last = s.offset;
      Color c;
      if (auto it = own.find("stop-color"); it != own.end()) c = parse_color(it->second, Color{}).value_or(Color{});
      s.rgb = c.rgb;
      const auto so = own.find("stop-opacity");
      s.opacity = static_cast<float>((so == own.end() ? 1.0 : opacity_value(so->second)) * c.alpha);
      stops.push_back(s);
    }
    if (!stops.empty()) break;
  }
  if (stops.empty()) return std::nullopt;
  if (stops.size() == 1) {
    opacity *= stops[0].opacity;
    return Paint{stops[0].rgb};
  }
  if (el(index).name == "radialGradient") return Paint{RadialGradient{std::move(stops)}};
  const bool user_space = attr("gradientUnits") && *attr("gradientUnits") == "userSpaceOnUse";
  LinearGradient g;
  auto coord = [&](std::string_view key, Axis axis, double fallback) {
    const std::string* v = attr(key);
    if (!v) return fallback;
    if (user_space) return length_in(*v, axis, viewport_, 12.0).value_or(fallback);
    return number_or_percent(*v).value_or(fallback);
  };
  g.x1 = coord("x1", Axis::X, 0.0), g.y1 = coord("y1", Axis::Y, 0.0);
  g.x2 = coord("x2", Axis::X, user_space ? viewport_.width : 1.0), g.y2 = coord("y2", Axis::Y, 0.0);
  g.transform = attr("gradientTransform") ? parse_transform(*attr("gradientTransform")) : Affine{};
  if (!user_space) {
    const auto box = control_box(segments);
    if (!box || (*box)[2] - (*box)[0] <= 0 || (*box)[3] - (*box)[1] <= 0) return std::nullopt;
    g.transform = g.transform.then(
        Affine{{(*box)[2] - (*box)[0], 0, 0, (*box)[3] - (*box)[1], (*box)[0], (*box)[1]}});
  }
  g.stops = std::move(stops);
  return Paint{std::move(g)};
}

std::optional<Paint> Builder::paint(std::string_view value, const Inherited& style, float& opacity,
                                    const std::vector<Segment>& segments) {
  value = trim(value);
  if (value == "none" || value.empty()) return std::nullopt;
  if (value.starts_with("url(")) {
    const auto close = value.find(')');
    const std::int32_t target = find_id(value);
    const std::string_view fallback = close == std::string_view::npos ? "" : trim(value.substr(close + 1));
    if (target >= 0) {
      const std::string& name = el(target).name;
      if (name == "pattern") return Paint{PatternPaint{}};
      if (name == "linearGradient" || name == "radialGradient") return gradient(target, segments, opacity);
    }
    if (fallback.empty() || fallback == "none") return std::nullopt;
    value = fallback;
  }
  auto c = parse_color(value, current_color(style));
  if (!c) return std::nullopt;
  opacity *= static_cast<float>(c->alpha);
  return Paint{c->rgb};
}

std::optional<FillStyle> Builder::fill_of(const Inherited& style, const std::vector<Segment>& segments) {
  FillStyle f;
  f.opacity = static_cast<float>(opacity_value(prop(style, "fill-opacity", "1")));
  auto p = paint(prop(style, "fill", "black"), style, f.opacity, segments);
  if (!p) return std::nullopt;
  f.paint = std::move(*p);
  f.even_odd = trim(prop(style, "fill-rule", "nonzero")) == "evenodd";
  return f;
}

std::optional<StrokeStyle> Builder::stroke_of(const Inherited& style, const std::vector<Segment>& segments) {
  StrokeStyle s;
  s.opacity = static_cast<float>(opacity_value(prop(style, "stroke-opacity", "1")));
  auto p = paint(prop(style, "stroke", "none"), style, s.opacity, segments);
  if (!p) return std::nullopt;
  s.paint = std::move(*p);
  s.width = static_cast<float>(length_in(prop(style, "stroke-width", "1"), Axis::Other, viewport_, style.font_size).value_or(1.0));
  if (!(s.width > 0)) return std::nullopt;
  const std::string_view cap = trim(prop(style, "stroke-linecap", "butt"));
  s.cap = cap == "round" ? Cap::Round : cap == "square" ? Cap::Square : Cap::Butt;
  const std::string_view join = trim(prop(style, "stroke-linejoin", "miter"));
  s.join = join == "round" ? Join::Round : join == "bevel" ? Join::Bevel : join == "miter-clip" ? Join::MiterClip : Join::Miter;
  s.miter_limit = static_cast<float>(std::max(1.0, plain_number(prop(style, "stroke-miterlimit", "4")).value_or(4.0)));
  const std::string_view dashes = trim(prop(style, "stroke-dasharray", "none"));
  if (dashes != "none") {
    std::vector<float> list;
    std::string text(dashes);
    std::replace(text.begin(), text.end(), ',', ' ');
    bool ok = true;
    std::size_t at = 0;
    while (at < text.size()) {
      while (at < text.size() && is_space(text[at])) ++at;
      const std::size_t from = at;
      while (at < text.size() && !is_space(text[at])) ++at;
      if (from == at) break;
      auto v = length_in(std::string_view(text).substr(from, at - from), Axis::Other, viewport_, style.font_size);
      if (!v || *v < 0) ok = false;
      else list.push_back(static_cast<float>(*v));
    }
    double sum = 0;
    for (float v : list) sum += v;
    if (ok && sum > 0) {
      if (list.size() % 2 == 1) list.insert(list.end(), list.begin(), list.end());
      s.dashes = std::move(list);
    }
  }
  s.dash_offset = static_cast<float>(
      length_in(prop(style, "stroke-dashoffset", "0"), Axis::Other, viewport_, style.font_size).value_or(0.0));
  return s;
}

std::vector<Segment> polygon_of(std::string_view points, bool close) {
  std::vector<Segment> out;
  Cursor c{points};
  while (true) {
    auto x = c.number();
    auto y = c.number();
    if (!x || !y) break;
    out.push_back({out.empty() ? SegmentKind::Move : SegmentKind::Line, {Point{*x, *y}}});
  }
  if (out.size() < 2) return {};
  if (close) out.push_back({SegmentKind::Close, {}});
  return out;
}

std::vector<Segment> ellipse_of(double cx, double cy, double rx, double ry) {
  std::vector<Segment> out;
  out.push_back({SegmentKind::Move, {Point{cx + rx, cy}}});
  arc_to_cubics(out, {cx + rx, cy}, rx, ry, 0, false, true, {cx, cy + ry});
  arc_to_cubics(out, {cx, cy + ry}, rx, ry, 0, false, true, {cx - rx, cy});
  arc_to_cubics(out, {cx - rx, cy}, rx, ry, 0, false, true, {cx, cy - ry});
  arc_to_cubics(out, {cx, cy - ry}, rx, ry, 0, false, true, {cx + rx, cy});
  out.push_back({SegmentKind::Close, {}});
  return out;
}

std::optional<std::vector<Segment>> Builder::shape(const Element& e, const Inherited& s) {
  const std::string& n = e.name;
  std::vector<Segment> out;
  if (n == "path") {
    const std::string* d = e.attribute("d");
    if (d) out = parse_path(*d);
  } else if (n == "rect") {
    const double x = length(e, "x", Axis::X, s), y = length(e, "y", Axis::Y, s);
    const double w = length(e, "width", Axis::X, s), h = length(e, "height", Axis::Y, s);
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    const std::string* rxa = e.attribute("rx");
    const std::string* rya = e.attribute("ry");
    double rx = rxa ? length(e, "rx", Axis::X, s) : -1, ry = rya ? length(e, "ry", Axis::Y, s) : -1;
    if (rx < 0 && ry < 0) rx = ry = 0;
    else if (rx < 0) rx = ry;
    else if (ry < 0) ry = rx;
    rx = std::min(rx, w / 2), ry = std::min(ry, h / 2);
    if (rx > 0 && ry > 0) {
      out.push_back({SegmentKind::Move, {Point{x + rx, y}}});
      out.push_back({SegmentKind::Line, {Point{x + w - rx, y}}});
      arc_to_cubics(out, {x + w - rx, y}, rx, ry, 0, false, true, {x + w, y + ry});
      out.push_back({SegmentKind::Line, {Point{x + w, y + h - ry}}});
      arc_to_cubics(out, {x + w, y + h - ry}, rx, ry, 0, false, true, {x + w - rx, y + h});
      out.push_back({SegmentKind::Line, {Point{x + rx, y + h}}});
      arc_to_cubics(out, {x + rx, y + h}, rx, ry, 0, false, true, {x, y + h - ry});
      out.push_back({SegmentKind::Line, {Point{x, y + ry}}});
      arc_to_cubics(out, {x, y + ry}, rx, ry, 0, false, true, {x + rx, y});
    } else {
      out.push_back({SegmentKind::Move, {Point{x, y}}});
      out.push_back({SegmentKind::Line, {Point{x + w, y}}});
      out.push_back({SegmentKind::Line, {Point{x + w, y + h}}});
      out.push_back({SegmentKind::Line, {Point{x, y + h}}});
    }
    out.push_back({SegmentKind::Close, {}});
  } else if (n == "circle" || n == "ellipse") {
    const double cx = length(e, "cx", Axis::X, s), cy = length(e, "cy", Axis::Y, s);
    double rx = 0, ry = 0;
    if (n == "circle") {
      rx = ry = length(e, "r", Axis::Other, s);
    } else {
      rx = e.attribute("rx") ? length(e, "rx", Axis::X, s) : -1;
      ry = e.attribute("ry") ? length(e, "ry", Axis::Y, s) : -1;
      if (rx < 0) rx = ry;
      if (ry < 0) ry = rx;
    }
    if (!(rx > 0) || !(ry > 0)) return std::nullopt;
    out = ellipse_of(cx, cy, rx, ry);
  } else if (n == "line") {
    out.push_back({SegmentKind::Move, {Point{length(e, "x1", Axis::X, s), length(e, "y1", Axis::Y, s)}}});
    out.push_back({SegmentKind::Line, {Point{length(e, "x2", Axis::X, s), length(e, "y2", Axis::Y, s)}}});
  } else if (n == "polyline" || n == "polygon") {
    const std::string* pts = e.attribute("points");
    if (pts) out = polygon_of(*pts, n == "polygon");
  } else {
    return std::nullopt;
  }
  if (out.size() < 2) return std::nullopt;
  return out;
}

// Text chunks: a new chunk starts at the text element and at every element
// with its own x or y.
void Builder::collect_text(std::int32_t index, const Inherited& style, std::vector<TextChunk>& chunks, bool top) {
  const Element& e = el(index);
  const std::string* xs = e.attribute("x");
  const std::string* ys = e.attribute("y");
  if (top || xs || ys) {
    TextChunk c;
    // Only the first of several positions is read: one line per chunk.
    auto first = [](const std::string& list) {
      const std::string_view t = trim(list);
      return t.substr(0, t.find_first_of(", \t\n"));
    };
    if (xs) c.x = length_in(first(*xs), Axis::X, viewport_, style.font_size);
    if (ys) c.y = length_in(first(*ys), Axis::Y, viewport_, style.font_size);
    const std::string_view anchor = trim(prop(style, "text-anchor", "start"));
    c.anchor = anchor == "middle" ? Anchor::Middle : anchor == "end" ? Anchor::End : Anchor::Start;
    chunks.push_back(std::move(c));
  }
  for (const xml::Item& item : e.items) {
    if (item.element < 0) {
      TextSpan span;
      span.text = item.text;
      FontRequest f;
      std::string families(prop(style, "font-family", "serif"));
      std::size_t at = 0;
      while (at <= families.size()) {
        auto comma = families.find(',', at);
        if (comma == std::string::npos) comma = families.size();
        std::string_view name = trim(std::string_view(families).substr(at, comma - at));
        if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"')) name = name.substr(1, name.size() - 2);
        if (!name.empty()) f.families.emplace_back(name);
        at = comma + 1;
      }
      const std::string_view weight = trim(prop(style, "font-weight", "normal"));
      f.weight = weight == "bold" || weight == "bolder" ? 700 : static_cast<int>(plain_number(weight).value_or(400));
      const std::string_view font_style = trim(prop(style, "font-style", "normal"));
      f.italic = font_style == "italic" || font_style == "oblique";
      f.size = style.font_size;
      span.font = std::move(f);
      span.fill = fill_of(style, {});
      span.stroke = stroke_of(style, {});
      chunks.back().spans.push_back(std::move(span));
      continue;
    }
    const Element& child = el(item.element);
    if (child.name != "tspan") continue;
    const Props own = specified(item.element);
    if (auto it = own.find("display"); it != own.end() && trim(it->second) == "none") continue;
    collect_text(item.element, inherit(style, own), chunks, false);
  }
}

// Default white space handling: line breaks go, tabs become spaces, runs of
// spaces collapse to one, and the text loses its spaces at both ends.
void collapse_spaces(std::vector<TextChunk>& chunks) {
  bool last_space = true;
  TextSpan* last = nullptr;
  for (TextChunk& c : chunks)
    for (TextSpan& s : c.spans) {
      std::string out;
      for (char ch : s.text) {
        if (ch == '\n' || ch == '\r') continue;
        if (ch == '\t') ch = ' ';
        if (ch == ' ' && last_space) continue;
        last_space = ch == ' ';
        out += ch;
      }
      s.text = std::move(out);
      if (!s.text.empty()) last = &s;
    }
  if (last && !last->text.empty() && last->text.back() == ' ') last->text.pop_back();
}

std::optional<TextNode> Builder::text(std::int32_t index, const Inherited& style, const Affine& transform) {
  std::vector<TextChunk> chunks;
  collect_text(index, style, chunks, true);
  collapse_spaces(chunks);
  TextNode node;
  for (const TextChunk& c : chunks) {
    std::string joined;
    for (const TextSpan& s : c.spans) joined += s.text;
    node.chunks.push_back(std::move(joined));
  }
  node.outlines.transform = transform;
  for (PathNode& p : layout_text(chunks, fonts_, transform)) {
    Node n;
    n.content = std::move(p);
    node.outlines.children.push_back(std::move(n));
  }
  return node;
}

std::vector<Node> Builder::build_children(std::int32_t index, const Inherited& inherited, const Affine& transform,
                                          std::size_t depth) {
  std::vector<Node> out;
  for (std::size_t i = 0; i < el(index).items.size(); ++i) {
    const std::int32_t child = el(index).items[i].element;
    if (child < 0) continue;
    if (auto node = build(child, inherited, transform, depth + 1)) out.push_back(std::move(*node));
  }
  return out;
}

bool is_graphic(std::string_view name) {
  static constexpr std::string_view kGraphic[] = {"g", "a", "path", "rect", "circle", "ellipse", "line",
                                                  "polyline", "polygon", "text", "image", "svg", "switch",
                                                  "foreignObject"};
  return std::ranges::find(kGraphic, name) != std::end(kGraphic);
}

std::optional<Node> Builder::build(std::int32_t index, const Inherited& parent, const Affine& parent_transform,
                                   std::size_t depth) {
  if (depth >= 2 * xml::kMaxNesting) return std::nullopt;
  const std::string name = el(index).name;
  if (!is_graphic(name)) return std::nullopt;
  const Props own = specified(index);
  auto own_value = [&](std::string_view key, std::string_view fallback) {
    const auto it = own.find(key);
    return it == own.end() ? fallback : trim(it->second);
  };
  if (own_value("display", "inline") == "none") return std::nullopt;
  const Inherited style = inherit(parent, own);
  const std::string* transform_text = el(index).attribute("transform");
  const Affine transform = (transform_text ? parse_transform(*transform_text) : Affine{}).then(parent_transform);

  Group effects;
  effects.opacity = static_cast<float>(opacity_value(own_value("opacity", "1")));
  const std::string_view blend = own_value("mix-blend-mode", "normal");
  if (auto it = std::ranges::find(kBlendNames, blend); it != kBlendNames.end())
    effects.blend = static_cast<std::uint8_t>(it - kBlendNames.begin());
  const std::string_view clip = own_value("clip-path", "none"), mask = own_value("mask", "none");
  effects.clip_path = clip != "none" && !clip.empty();
  effects.mask = mask != "none" && !mask.empty();
  const std::string_view filter = own_value("filter", "none");
  if (filter != "none" && !filter.empty()) effects.filters.emplace_back(filter);
  effects.transform = transform;
  const bool has_effects = effects.opacity < 1.0f || effects.blend != 0 || effects.clip_path || effects.mask ||
                           !effects.filters.empty();

  Node node;
  const std::string* id = el(index).attribute("id");
  node.render_id = id ? *id : std::string();
  if (id && !is_copy_[static_cast<std::size_t>(index)] && original_ids_.contains(*id)) node.id = *id;

  const std::string first_filter = effects.filters.empty() ? std::string() : effects.filters.front();
  auto finish_effects = [&](Node& n) {
    if (!first_filter.empty()) n.bounds = filter_region(n.bounds, first_filter, transform);
  };
  if (name == "g" || name == "a") {
    effects.children = build_children(index, style, transform, depth);
    for (const Node& c : effects.children) {
      node.bounds = unite(node.bounds, c.bounds);
      node.renderer_bounds = node.renderer_bounds || c.renderer_bounds;
    }
    node.content = std::move(effects);
    finish_effects(node);
    return node;
  }

  const bool hidden = trim(prop(style, "visibility", "visible")) != "visible";
  if (name == "image") {
    const std::string* href = el(index).attribute("href");
    if (!href || !trim(*href).starts_with("data:")) return std::nullopt;  // nothing outside the drawing is opened
    if (hidden) return std::nullopt;
    const Element& e = el(index);
    const double x = length(e, "x", Axis::X, style), y = length(e, "y", Axis::Y, style);
    const double w = length(e, "width", Axis::X, style), h = length(e, "height", Axis::Y, style);
    if (w > 0 && h > 0) node.bounds = mapped(Box{x, y, x + w, y + h}, transform);
    else node.renderer_bounds = true;  // the picture's own size
    node.content = ImageNode{};
  } else if (name == "svg" || name == "switch" || name == "foreignObject") {
    node.renderer_bounds = true;
    node.content = ImageNode{};
  } else if (name == "text") {
    auto t = text(index, style, transform);
    if (!t) return std::nullopt;
    for (const Node& c : t->outlines.children) node.bounds = unite(node.bounds, path_bounds(std::get<PathNode>(c.content)));
    node.content = std::move(*t);
  } else {
    auto segments = shape(el(index), style);
    if (!segments) return std::nullopt;
    const bool markers = prop(style, "marker-start", "none") != "none" || prop(style, "marker-mid", "none") != "none" ||
                         prop(style, "marker-end", "none") != "none";
    if (markers) {
      node.renderer_bounds = true;
      node.content = ImageNode{};  // markers are drawn by the renderer
    } else {
      PathNode p;
      p.visible = !hidden;
      p.fill = fill_of(style, *segments);
      p.stroke = stroke_of(style, *segments);
      p.transform = transform;
      p.segments = std::move(*segments);
      node.bounds = path_bounds(p);
      node.content = std::move(p);
    }
  }
  if (!has_effects) return node;
  // An element with effects of its own is a group around it, as the layer
  // conversion reads effects from groups.
  Node wrapper;
  wrapper.id = std::move(node.id);
  wrapper.render_id = node.render_id;
  wrapper.bounds = node.bounds;
  wrapper.renderer_bounds = node.renderer_bounds;
  finish_effects(wrapper);
  node.id.clear();
  effects.children.push_back(std::move(node));
  wrapper.content = std::move(effects);
  return wrapper;
}

std::optional<std::array<double, 4>> view_box(const Element& root) {
  const std::string* vb = root.attribute("viewBox");
  if (!vb) return std::nullopt;
  Cursor c{*vb};
  auto x = c.number(), y = c.number(), w = c.number(), h = c.number();
  if (!x || !y || !w || !h) return std::nullopt;
  return std::array<double, 4>{*x, *y, *w, *h};
}

Affine view_box_transform(const std::array<double, 4>& vb, std::string_view aspect, double w, double h) {
  const double sx = w / vb[2], sy = h / vb[3];
  aspect = trim(aspect);
  if (aspect.starts_with("none")) return Affine::translate(-vb[0], -vb[1]).then(Affine::scale(sx, sy));
  const bool slice = aspect.find("slice") != std::string_view::npos;
  const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
  std::string_view align = aspect.empty() ? "xMidYMid" : aspect.substr(0, aspect.find(' '));
  if (align.size() < 8) align = "xMidYMid";
  const double free_x = w - vb[2] * s, free_y = h - vb[3] * s;
  const std::string_view ax = align.substr(1, 3), ay = align.substr(5, 3);
  const double tx = ax == "Mid" ? free_x / 2 : ax == "Max" ? free_x : 0.0;
  const double ty = ay == "Mid" ? free_y / 2 : ay == "Max" ? free_y : 0.0;
  return Affine::translate(-vb[0], -vb[1]).then(Affine::scale(s, s)).then(Affine::translate(tx, ty));
}

std::expected<Tree, std::string> Builder::run() {
  if (dom_.elements.empty() || dom_.elements[0].name != "svg")
    return std::unexpected("SVG data parsing failed cause the root element is not svg");
  is_copy_.assign(dom_.elements.size(), 0);
  for (std::size_t i = 0; i < dom_.elements.size(); ++i) {
    const Element& e = dom_.elements[i];
    if (const std::string* id = e.attribute("id")) {
      original_ids_.insert(*id);
      ids_.emplace(*id, static_cast<std::int32_t>(i));
    }
    if (e.name == "style") {
      const std::string* type = e.attribute("type");
      if (type && !trim(*type).empty() && trim(*type) != "text/css") continue;
      std::string css;
      for (const xml::Item& item : e.items)
        if (item.element < 0) css += item.text;
      parse_sheet(css, rules_);
    }
  }

  Element& root = dom_.elements[0];
  const auto vb = view_box(root);
  if (vb && (!(vb->at(2) > 0) || !(vb->at(3) > 0))) return std::unexpected("SVG has an invalid size");
  const Viewport outer = vb ? Viewport{vb->at(2), vb->at(3)} : Viewport{100.0, 100.0};
  auto side = [&](std::string_view key, Axis axis, double from_box) -> std::optional<double> {
    const std::string* v = root.attribute(key);
    if (!v || trim(*v).ends_with("%")) return vb ? from_box * (v ? number_or_percent(*v).value_or(1.0) : 1.0) : 100.0;
    return length_in(*v, axis, outer, 12.0);
  };
  const auto width = side("width", Axis::X, vb ? vb->at(2) : 100.0);
  const auto height = side("height", Axis::Y, vb ? vb->at(3) : 100.0);
  if (!width || !height || !(*width > 0) || !(*height > 0) || !std::isfinite(*width) || !std::isfinite(*height) ||
      *width > 1e9 || *height > 1e9)
    return std::unexpected("SVG has an invalid size");
  viewport_ = vb ? Viewport{vb->at(2), vb->at(3)} : Viewport{*width, *height};

  std::vector<std::int32_t> origins;
  if (auto r = expand_uses(0, origins, 0, 0); !r) return std::unexpected(r.error());
  is_copy_.resize(dom_.elements.size(), 0);
  inject_ids();

  Tree tree;
  tree.width = static_cast<float>(*width);
  tree.height = static_cast<float>(*height);
  const std::string* aspect = dom_.elements[0].attribute("preserveAspectRatio");
  tree.root.transform = vb ? view_box_transform(*vb, aspect ? *aspect : "", *width, *height) : Affine{};
  const Inherited top = inherit(Inherited{}, specified(0));
  tree.root.children = build_children(0, top, tree.root.transform, 0);

  // The renderer reads the same drawing: the resolved size, a view box so
  // that it scales to any viewport, and no image that is not inside it.
  Element& r = dom_.elements[0];
  r.set("width", fmt::format("{}", *width));
  r.set("height", fmt::format("{}", *height));
  if (!vb) r.set("viewBox", fmt::format("0 0 {} {}", *width, *height));
  for (Element& e : dom_.elements) {
    const std::string* href = e.attribute("href");
    if (href && !trim(*href).starts_with("data:") && !trim(*href).starts_with("#")) e.erase("href");
  }
  tree.render_xml = xml::write(dom_, 0);
  return tree;
}

}  // namespace

std::expected<Tree, std::string> build_tree(std::string_view text, const Fonts* fonts) {
  auto dom = xml::read(text);
  if (!dom) return std::unexpected(std::move(dom.error()));
  return Builder(std::move(*dom), fonts).run();
}

}  // namespace quorvantis::io::svg
