#include "quorvantis/ui/app/display_doc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/effects.h"
#include "quorvantis/compose/reduced.h"
#include "quorvantis/engine/mode_cmds.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/canvas_gpu.h"
#include "quorvantis/ui/app/notices.h"
#include "quorvantis/ui/app/tool_input.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::canvas {

namespace {

using Clock = std::chrono::steady_clock;

// Key families of the pictures shown in a document's place: each family has
// its own range, so two pictures of one revision never share a key.
constexpr std::uint64_t kBlendFamily = std::uint64_t{1} << 37;  // up to 2^38 - 1
constexpr std::uint64_t kDuotoneKey = std::uint64_t{1} << 41;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

TextureOptions canvas_texture_options() {
  TextureOptions o;
  o.magnification = TextureFilter::Linear;
  o.minification = TextureFilter::Linear;
  o.wrap = TextureWrap::Clamp;
  return o;
}

std::int32_t own_reach(const doc::Layer& layer) {
  return compose::effects::has_effects(layer) ? compose::effects::margin(layer) : 0;
}

// A non-empty rectangle grown on every side, saturating.
geom::Rect widened(geom::Rect r, std::int32_t reach) {
  if (r.is_empty()) return r;
  return geom::Rect{base::sat_sub(r.x0, reach), base::sat_sub(r.y0, reach), base::sat_add(r.x1, reach),
                    base::sat_add(r.y1, reach)};
}

}  // namespace

std::optional<Color32> parse_rgb(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> c{};
  for (int i = 0; i < 3; ++i) {
    unsigned v = 0;
    for (int j = 1; j <= 2; ++j) {
      const char ch = text[static_cast<std::size_t>(i * 2 + j)];
      unsigned d = 0;
      if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
      else if (ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
      else if (ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
      else return std::nullopt;
      v = v * 16 + d;
    }
    c[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  }
  return Color32::from_rgb(c[0], c[1], c[2]);
}

std::uint64_t blend_preview_key(doc::LayerId layer, std::uint64_t revision, color::blend::BlendMode mode) {
  std::uint64_t h = layer.value ^ (revision * 0x9E3779B97F4A7C15ull);
  for (const char c : color::blend::label(mode)) h = h * 31 + static_cast<unsigned char>(c);
  return (h & (kBlendFamily - 1)) | kBlendFamily;
}

DisplayDoc display_doc(QuorvantisApp& app, std::size_t index) {
  engine::SharedDocument document = app.session.docs[index].document();
  // The Layers panel's preview of the blend mode hovered in its list, while
  // the record is fresh and the document unchanged since it was made.
  if (auto& bp = app.state.blend_preview;
      bp && bp->hovered && bp->document == document->id && bp->revision == app.session.docs[index].revision &&
      bp->frame + 1 >= app.frame_counter) {
    const auto mode = static_cast<color::blend::BlendMode>(*bp->hovered);
    if (!bp->cached || bp->cached_mode != bp->hovered) {
      bp->cached.reset();
      // A layer gone or already in the hovered mode shows the document.
      if (const doc::Layer* shown = document->layer(bp->layer); shown && shown->blend != mode) {
        doc::Document copy = *document;
        copy.layer_mut(bp->layer)->blend = mode;
        if (auto inked = engine::mode_cmds::display_document(copy)) copy = std::move(*inked);
        bp->cached = std::make_shared<const doc::Document>(std::move(copy));
        bp->cached_mode = bp->hovered;
      }
    }
    if (bp->cached) return DisplayDoc{bp->cached, blend_preview_key(bp->layer, bp->revision, mode)};
  }
  // A Duotone document shows its grey image printed with its inks.
  if (auto inked = engine::mode_cmds::display_document(*document))
    return DisplayDoc{std::make_shared<const doc::Document>(std::move(*inked)), kDuotoneKey};
  return DisplayDoc{std::move(document), 0};
}

std::int32_t effect_reach(const std::vector<doc::Layer>& layers) {
  std::int32_t best = 0;
  for (const doc::Layer& layer : layers) {
    if (!layer.visible) continue;
    std::int32_t children = 0;
    if (const auto* group = std::get_if<doc::GroupContent>(&layer.content)) children = effect_reach(group->children);
    best = std::max(best, base::sat_add(own_reach(layer), children));
  }
  return best;
}

std::optional<geom::Rect> last_damage(const engine::DocState& state) {
  if (state.damage.whole) return std::nullopt;
  return widened(state.damage.rect, effect_reach(state.document()->layers));
}

std::optional<geom::Rect> damage_since(QuorvantisApp& app, std::size_t index, std::uint64_t old_revision,
                                       std::uint64_t old_combined, std::uint64_t new_revision, std::uint64_t new_key,
                                       std::uint64_t new_signature, std::optional<geom::Rect> damage) {
  if (index >= app.session.docs.size()) return std::nullopt;
  // The one change since the texture, under the same picture and display.
  if (new_revision == old_revision + 1 && (new_key ^ new_signature) == old_combined) return damage;
  // Otherwise only a picture of the same revision shown in the document's
  // place can tell what it changed; the old key is read under the new
  // display, so another display never matches a family.
  if (new_revision != old_revision) return std::nullopt;
  const std::uint64_t old_key = old_combined ^ new_signature;
  if (old_key == new_key) return std::nullopt;
  const engine::DocState& state = app.session.docs[index];

  // A blend mode hovered in the Layers panel: only its layer's bounds change.
  const auto blend_key = [](std::uint64_t k) { return k == 0 || (k >= kBlendFamily && k < 2 * kBlendFamily); };
  if (const auto& bp = app.state.blend_preview; bp && bp->document == state.document()->id &&
                                                bp->revision == new_revision && bp->damage && blend_key(old_key) &&
                                                blend_key(new_key)) {
    const auto& d = *bp->damage;
    return widened(geom::Rect{d[0], d[1], d[2], d[3]}, effect_reach(state.document()->layers));
  }

  // A live stroke: the dabs added since the old key.
  if (const LiveStroke* stroke = live_stroke(app, index);
      stroke && stroke->revision == new_revision && stroke->base_key + stroke->damage.size() == new_key) {
    const std::size_t from = old_key == 0 ? 0 : old_key - stroke->base_key;
    if (old_key != 0 && (old_key < stroke->base_key || from > stroke->damage.size())) return std::nullopt;
    geom::Rect u{};
    for (std::size_t i = from; i < stroke->damage.size(); ++i) u = u.union_(stroke->damage[i]);
    return widened(u, effect_reach(state.document()->layers));
  }
  return std::nullopt;
}

std::expected<engine::display_color::CanvasDisplayPtr, std::string> canvas_display(
    QuorvantisApp& app, const doc::Document& document, std::optional<std::uint32_t> display) {
  const engine::ColorState& color = app.session.color;
  auto shown = color.canvas_display_for(document, display ? display : color.window_display);
  if (!shown) return std::unexpected(shown.error().message());
  return *shown;
}

ColorImage display_image(const engine::display_color::CanvasDisplayPtr& display, const compose::Buffer& buffer) {
  compose::Rgba8Image rgba = display ? display->to_rgba8(buffer) : buffer.to_rgba8();
  ColorImage img;
  img.width = rgba.width;
  img.height = rgba.height;
  img.rgba = std::move(rgba.bytes);
  img.premultiplied = false;
  return img;
}

std::uint32_t reduction_factor(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t side = std::max(width, height);
  return std::max<std::uint32_t>(1, (side + kMaxTextureSide - 1) / kMaxTextureSide);
}

std::pair<std::uint32_t, std::uint32_t> reduced_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t f = reduction_factor(width, height);
  return {std::max<std::uint32_t>(1, width / f), std::max<std::uint32_t>(1, height / f)};
}

std::optional<CanvasTexture> ensure_texture(QuorvantisApp& app, Context& ctx, std::size_t index,
                                            std::optional<std::uint32_t> display) {
  if (index >= app.session.docs.size()) return std::nullopt;
  const engine::DocState& state = app.session.docs[index];
  const std::optional<geom::Rect> damage = last_damage(state);
  const DisplayDoc shown = display_doc(app, index);
  const doc::Document& document = *shown.document;
  const auto shown_display = canvas_display(app, document, display);
  const engine::display_color::CanvasDisplayPtr transform = shown_display ? *shown_display : nullptr;
  const std::uint64_t signature = transform ? transform->signature : 0;
  const std::uint64_t stamp = shown.key ^ signature;
  const std::uint32_t display_id = display.value_or(0);
  const std::pair<doc::DocId, std::uint32_t> key{document.id, display_id};

  std::optional<geom::Rect> changed;
  if (auto it = app.canvas_caches.find(key); it != app.canvas_caches.end())
    changed = damage_since(app, index, it->second.revision, it->second.stamp, state.revision, shown.key, signature,
                           damage);
  CanvasCache& entry = app.canvas_caches[key];
  if (!shown_display && entry.failure != shown_display.error()) {
    entry.failure = shown_display.error();
    notices::error(app, fmt::format("Couldn't show {} in the monitor's colours: {}", document.name,
                                    shown_display.error()));
  }
  if (entry.texture.valid() && entry.revision == state.revision && entry.stamp == stamp)
    return CanvasTexture{entry.texture.id(), entry.texel_scale};

  const std::uint32_t dw = document.size.width, dh = document.size.height;
  const std::uint32_t factor = reduction_factor(dw, dh);
  const auto [tw, th] = reduced_size(dw, dh);
  const geom::Rect whole{0, 0, static_cast<std::int32_t>(dw), static_cast<std::int32_t>(dh)};
  const bool partial = changed && entry.texture.valid() && entry.texture.size() == std::pair{tw, th};

  const auto t0 = Clock::now();
  auto rendered = compose::render_reduced_in_bands(document, whole, tw, th,
                                                   partial ? std::optional<geom::Rect>(*changed) : std::nullopt);
  if (!rendered) {
    // The old picture is stale and the new one is missing: draw none this
    // frame, keep the revision and stamp so the next frame tries again,
    // and tell the user once.
    std::string text = fmt::format("Couldn't draw {}: {}", document.name, rendered.error().message());
    if (entry.failure != text) {
      entry.failure = text;
      notices::error(app, std::move(text));
    }
    return std::nullopt;
  }
  if (shown_display) entry.failure.reset();
  const compose::Buffer& buffer = *rendered;
  // The conversion for the screen counts as rendering; the upload is the
  // texture call alone.
  if (partial) {
    if (!buffer.rect.is_empty()) {
      const ColorImage img = display_image(transform, buffer);
      const double made_ms = ms_since(t0);
      const auto t1 = Clock::now();
      ctx.textures()->update(entry.texture.id(), img,
                             std::pair{static_cast<std::uint32_t>(buffer.rect.x0), static_cast<std::uint32_t>(buffer.rect.y0)});
      app.perf.record("rect", base::mul_sat(buffer.rect.area(), std::uint64_t{factor} * factor), made_ms, ms_since(t1));
    }
  } else {
    const ColorImage img = display_image(transform, buffer);
    const double made_ms = ms_since(t0);
    const auto t1 = Clock::now();
    if (entry.texture.valid() && entry.texture.size() == std::pair{img.width, img.height}) {
      ctx.textures()->update(entry.texture.id(), img, std::nullopt);
    } else {
      entry.texture = TextureHandle();
      entry.texture = ctx.load_texture(fmt::format("canvas-{}-{}", document.id.value, display_id), img,
                                       canvas_texture_options());
    }
    entry.texel_scale = 1.0f / static_cast<float>(factor);
    app.perf.record("full", std::uint64_t{dw} * dh, made_ms, ms_since(t1));
  }
  entry.revision = state.revision;
  entry.stamp = stamp;
  if (!entry.texture.valid()) return std::nullopt;
  return CanvasTexture{entry.texture.id(), entry.texel_scale};
}

std::array<Color32, 2> checker_colors(const engine::prefs::TransparencyAndGamut& prefs) {
  using engine::prefs::CheckerColors;
  const auto rgb = [](std::uint32_t v) {
    return Color32::from_rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v));
  };
  switch (prefs.grid_colors) {
    case CheckerColors::Light: return {rgb(0xFFFFFF), rgb(0xCCCCCC)};
    case CheckerColors::Medium: return {rgb(0x999999), rgb(0x666666)};
    case CheckerColors::Dark: return {rgb(0x666666), rgb(0x333333)};
    case CheckerColors::Red: return {rgb(0xFFFFFF), rgb(0xFFCCCC)};
    case CheckerColors::Orange: return {rgb(0xFFFFFF), rgb(0xFFE5CC)};
    case CheckerColors::Green: return {rgb(0xFFFFFF), rgb(0xCCFFCC)};
    case CheckerColors::Blue: return {rgb(0xFFFFFF), rgb(0xCCE5FF)};
    case CheckerColors::Purple: return {rgb(0xFFFFFF), rgb(0xE5CCFF)};
    case CheckerColors::Custom: break;
  }
  return {parse_rgb(prefs.custom_light).value_or(rgb(0xFFFFFF)), parse_rgb(prefs.custom_dark).value_or(rgb(0xCCCCCC))};
}

TextureId checker(QuorvantisApp& app, Context& ctx) {
  const std::array<Color32, 2> colors = checker_colors(app.session.prefs.transparency_and_gamut);
  const Id id = Id::make("qv-checker-colors");
  if (app.checkerboard && ctx.memory().temp.get<std::array<Color32, 2>>(id) == colors) return app.checkerboard->id();
  app.checkerboard.reset();
  ColorImage img;
  img.width = 2;
  img.height = 2;
  img.premultiplied = true;
  for (int i = 0; i < 4; ++i) {
    const Color32 c = (i == 0 || i == 3) ? colors[0] : colors[1];
    img.rgba.insert(img.rgba.end(), {c.r, c.g, c.b, 255});
  }
  TextureOptions opts;
  opts.magnification = TextureFilter::Nearest;
  opts.minification = TextureFilter::Nearest;
  opts.wrap = TextureWrap::Repeat;
  app.checkerboard = ctx.load_texture("checker", img, opts);
  ctx.memory().temp.insert(id, colors);
  return app.checkerboard->id();
}

void paint_mapped_image(const Painter& painter, const ViewXform& xform, TextureId texture, Rect uv, Vec2 size,
                        Color32 tint) {
  Mesh mesh;
  mesh.texture = texture;
  const std::array<Vec2, 4> corners{Vec2{0, 0}, Vec2{size.x, 0}, size, Vec2{0, size.y}};
  const std::array<Vec2, 4> uvs{uv.left_top(), uv.right_top(), uv.right_bottom(), uv.left_bottom()};
  for (int i = 0; i < 4; ++i) mesh.vertices.push_back(Vertex{xform.to_screen(corners[i]), uvs[i], tint});
  mesh.add_triangle(0, 1, 2);
  mesh.add_triangle(0, 2, 3);
  painter.mesh(std::move(mesh));
}

bool drop_shadow(const QuorvantisApp& app, const Context& ctx, bool gpu) {
  if (app.session.prefs.interface.canvas_border != engine::prefs::CanvasBorder::DropShadow) return false;
  const ThemeKind theme = Tokens::get(ctx).kind;
  if (theme == ThemeKind::Classic) return false;
  return !gpu || (theme != ThemeKind::Pro && theme != ThemeKind::ProMedium);
}

void paint_page_shadow(const Painter& painter, const ViewXform& xform, Vec2 size) {
  // All of the shadow lies under the page when the page covers the clip.
  const Rect clip = painter.clip_rect();
  const auto inside = [&](Vec2 p) {
    const auto d = xform.to_doc(p);
    return d[0] >= 0.0 && d[1] >= 0.0 && d[0] <= size.x && d[1] <= size.y;
  };
  if (inside(clip.left_top()) && inside(clip.right_top()) && inside(clip.right_bottom()) && inside(clip.left_bottom()))
    return;
  ShadowShape shadow{Rect{}, CornerRadius{}, Vec2{0.0f, kShadowDrop}, kShadowBlur, 0.0f, kShadowColor, {}};
  if (std::fabs(xform.rotation) > 0.05f) {
    for (Vec2 corner : {Vec2{0, 0}, Vec2{size.x, 0}, size, Vec2{0, size.y}}) shadow.outline.push_back(xform.to_screen(corner));
  } else {
    shadow.rect = xform.doc_rect(geom::Rect{0, 0, static_cast<std::int32_t>(size.x), static_cast<std::int32_t>(size.y)});
  }
  painter.shadow(std::move(shadow));
}

void paint_document(QuorvantisApp& app, Context& ctx, const Painter& painter, const ViewXform& xform,
                    std::size_t index) {
  if (paint_gpu(app, ctx, painter, xform, index, std::nullopt)) return;
  const doc::Document& document = *app.session.docs[index].document();
  const Vec2 size{static_cast<float>(document.size.width), static_cast<float>(document.size.height)};
  const geom::Rect whole{0, 0, static_cast<std::int32_t>(document.size.width),
                         static_cast<std::int32_t>(document.size.height)};
  const bool turned = std::fabs(xform.rotation) > 0.05f;
  const Rect screen = xform.doc_rect(whole);
  if (drop_shadow(app, ctx, false)) paint_page_shadow(painter, xform, size);
  auto draw = [&](TextureId texture, Rect uv) {
    if (turned) {
      paint_mapped_image(painter, xform, texture, uv, size, kWhite);
    } else {
      // The mirrored transform has already flipped the rectangle; the image
      // flips by exchanging its horizontal texture coordinates.
      const Rect flipped = xform.mirror ? Rect::from_min_max({uv.max.x, uv.min.y}, {uv.min.x, uv.max.y}) : uv;
      painter.image(texture, screen, flipped, kWhite);
    }
  };
  using engine::prefs::CheckerSize;
  const CheckerSize cells = app.session.prefs.transparency_and_gamut.grid_size;
  if (cells == CheckerSize::None) {
    if (turned) {
      const std::array<Vec2, 4> c{xform.to_screen({0, 0}), xform.to_screen({size.x, 0}), xform.to_screen(size),
                                  xform.to_screen({0, size.y})};
      painter.add(PathShape{{c.begin(), c.end()}, true, kWhite, Stroke{}});
    } else {
      painter.rect_filled(screen, CornerRadius{}, kWhite);
    }
  } else {
    const float cell = cells == CheckerSize::Small ? 8.0f : cells == CheckerSize::Medium ? 16.0f : 32.0f;
    draw(checker(app, ctx), Rect::from_min_max({0, 0}, size / cell));
  }
  if (auto texture = ensure_texture(app, ctx, index, std::nullopt)) draw(texture->id, Rect::from_min_max({0, 0}, {1, 1}));
}

}  // namespace quorvantis::ui::canvas
