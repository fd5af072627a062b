// Text outlines of the SVG import: fonts chosen by fontconfig from the
// system's fonts (read once per process), shaped by HarfBuzz, outlines from
// FreeType. One line per chunk; a family that no installed font carries
// matches nothing (fontconfig's fallback is taken only for the generic
// families), so text in an unknown face is reported rather than drawn in a
// stranger's font.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "svg_tree.h"

namespace quorvantis::io::svg {

class Fonts {
 public:
  FcConfig* config = nullptr;
  mutable std::mutex lock;  // matching is kept to one thread at a time
};

const Fonts& shared_fonts() {
  static std::once_flag once;
  static Fonts* fonts = nullptr;  // lives until the process ends
  std::call_once(once, [] {
    fonts = new Fonts;
    fonts->config = FcInitLoadConfigAndFonts();
  });
  return *fonts;
}

namespace {

struct FontFile {
  std::string path;
  int index = 0;
  auto operator<=>(const FontFile&) const = default;
};

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::optional<FontFile> match(const Fonts& fonts, const FontRequest& request) {
  static constexpr std::string_view kGeneric[] = {"serif", "sans-serif", "monospace", "cursive", "fantasy"};
  std::lock_guard guard(fonts.lock);
  for (const std::string& family : request.families) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(request.weight));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(fonts.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(fonts.config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!found) continue;
    bool accepted = std::ranges::any_of(kGeneric, [&](std::string_view g) { return same_name(g, family); });
    FcChar8* name = nullptr;
    for (int i = 0; !accepted && FcPatternGetString(found, FC_FAMILY, i, &name) == FcResultMatch; ++i)
      accepted = same_name(reinterpret_cast<const char*>(name), family);
    FcChar8* file = nullptr;
    int index = 0;
    std::optional<FontFile> out;
    if (accepted && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(found, FC_INDEX, 0, &index);
      out = FontFile{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(found);
    if (out) return out;
  }
  return std::nullopt;
}

struct Face {
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;
};

// FreeType and HarfBuzz objects of one layout call.
class Shaper {
 public:
  Shaper() { FT_Init_FreeType(&library_); }
  ~Shaper() {
    for (auto& [file, face] : faces_) {
      if (face.hb) hb_font_destroy(face.hb);
      if (face.ft) FT_Done_Face(face.ft);
    }
    if (library_) FT_Done_FreeType(library_);
  }
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  const Face* face(const FontFile& file) {
    auto it = faces_.find(file);
    if (it != faces_.end()) return it->second.ft ? &it->second : nullptr;
    Face f;
    if (library_ && FT_New_Face(library_, file.path.c_str(), file.index, &f.ft) == 0) {
      // HarfBuzz's own font functions, in font units: no FreeType size.
      hb_blob_t* blob = hb_blob_create_from_file(file.path.c_str());
      hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(file.index));
      f.hb = hb_font_create(face);
      hb_face_destroy(face);
      hb_blob_destroy(blob);
      hb_font_set_scale(f.hb, f.ft->units_per_EM, f.ft->units_per_EM);
    } else {
      f.ft = nullptr;
    }
    return faces_.emplace(file, f).first->second.ft ? &faces_[file] : nullptr;
  }

 private:
  FT_Library library_ = nullptr;
  std::map<FontFile, Face> faces_;
};

struct OutlineSink {
  std::vector<Segment>* out;
  double x, y, k;  // pen position and font units to user units
  bool open = false;
  Point at(const FT_Vector* v) const { return {x + static_cast<double>(v->x) * k, y - static_cast<double>(v->y) * k}; }
};

int move_to(const FT_Vector* to, void* user) {
  auto& s = *static_cast<OutlineSink*>(user);
  if (s.open) s.out->push_back({SegmentKind::Close, {}});
  s.out->push_back({SegmentKind::Move, {s.at(to)}});
  s.open = true;
  return 0;
}
int line_to(const FT_Vector* to, void* user) {
  auto& s = *static_cast<OutlineSink*>(user);
  s.out->push_back({SegmentKind::Line, {s.at(to)}});
  return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto& s = *static_cast<OutlineSink*>(user);
  s.out->push_back({SegmentKind::Quad, {s.at(c), s.at(to)}});
  return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto& s = *static_cast<OutlineSink*>(user);
  s.out->push_back({SegmentKind::Cubic, {s.at(c1), s.at(c2), s.at(to)}});
  return 0;
}

}  // namespace

std::vector<PathNode> layout_text(std::span<const TextChunk> chunks, const Fonts* fonts, const Affine& transform) {
  std::vector<PathNode> out;
  if (!fonts || !fonts->config) return out;
  Shaper shaper;
  static const FT_Outline_Funcs kFuncs{move_to, line_to, conic_to, cubic_to, 0, 0};
  double pen_x = 0.0, pen_y = 0.0;
  for (const TextChunk& chunk : chunks) {
    if (chunk.x) pen_x = *chunk.x;
    if (chunk.y) pen_y = *chunk.y;
    const double start_x = pen_x;
    const std::size_t first = out.size();
    for (const TextSpan& span : chunk.spans) {
      if (span.text.empty()) continue;
      const auto file = match(*fonts, span.font);
      const Face* face = file ? shaper.face(*file) : nullptr;
      if (!face) continue;
      hb_buffer_t* buffer = hb_buffer_create();
      hb_buffer_add_utf8(buffer, span.text.data(), static_cast<int>(span.text.size()), 0, -1);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(face->hb, buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
      const double k = span.font.size / face->ft->units_per_EM;
      PathNode path;
      path.fill = span.fill;
      path.stroke = span.stroke;
      path.transform = transform;
      for (unsigned i = 0; i < count; ++i) {
        if (info[i].codepoint != 0 &&
            FT_Load_Glyph(face->ft, info[i].codepoint, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            face->ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
          OutlineSink sink{&path.segments, pen_x + pos[i].x_offset * k, pen_y - pos[i].y_offset * k, k};
          FT_Outline_Decompose(&face->ft->glyph->outline, &kFuncs, &sink);
          if (sink.open) path.segments.push_back({SegmentKind::Close, {}});
        }
        pen_x += pos[i].x_advance * k;
        pen_y -= pos[i].y_advance * k;
      }
      hb_buffer_destroy(buffer);
      if (!path.segments.empty()) out.push_back(std::move(path));
    }
    const double shift = chunk.anchor == Anchor::Middle ? -(pen_x - start_x) / 2
                         : chunk.anchor == Anchor::End  ? -(pen_x - start_x)
                                                        : 0.0;
    if (shift != 0.0) {
      for (std::size_t i = first; i < out.size(); ++i)
        for (Segment& s : out[i].segments)
          for (Point& p : s.p) p.x += shift;
      pen_x += shift;
    }
  }
  return out;
}

}  // namespace quorvantis::io::svg
