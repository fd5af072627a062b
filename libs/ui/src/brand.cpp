#include "quorvantis/ui/brand.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "quorvantis/codecs/decode.h"
#include "quorvantis/ui/theme.h"
#include "quorvantis/ui/theme_fonts.h"

extern "C" {
extern const std::uint8_t qv_brand_logo[], qv_brand_logo_end[];
extern const std::uint8_t qv_brand_favicone[], qv_brand_favicone_end[];
}

namespace quorvantis::ui::brand {

namespace {

constexpr Color32 kTitleLight = Color32::from_rgb(0xe9, 0xe7, 0xe0);
constexpr Color32 kTitleBlue = Color32::from_rgb(0x7d, 0x9b, 0xff);
// The product name in its two title runs.
constexpr std::string_view kNameFirst = "Ambre";
constexpr std::string_view kNameRest = "lune";
constexpr float kEdgeInset = 14.0f;

ColorImage decode_picture(std::span<const std::uint8_t> bytes) {
  auto img = codecs::decode(bytes);
  if (img) {
    std::vector<std::uint8_t> rgba = img->to_rgba8();
    if (rgba.size() == std::size_t{img->width} * img->height * 4 && img->width > 0 && img->height > 0) {
      ColorImage out;
      out.width = img->width;
      out.height = img->height;
      out.rgba = std::move(rgba);
      out.premultiplied = false;
      return out;
    }
  }
  return ColorImage::filled(1, 1, kTransparent);
}

// A picture of height h with its own aspect ratio.
Vec2 scaled_to_height(Vec2 size, float h) { return {size.y > 0.0f ? size.x * h / size.y : 0.0f, h}; }

}  // namespace

std::span<const std::uint8_t> picture(std::string_view name) {
  if (name == "am-logo") return {qv_brand_logo, static_cast<std::size_t>(qv_brand_logo_end - qv_brand_logo)};
  if (name == "am-favicone")
    return {qv_brand_favicone, static_cast<std::size_t>(qv_brand_favicone_end - qv_brand_favicone)};
  return {};
}

HeaderLayout header_layout(Rect r, Vec2 logo_size, Vec2 emblem_size) {
  HeaderLayout l;
  l.screen = Rect{r.min, {r.max.x, r.max.y - kMireHeight}};
  l.mire = Rect{{r.min.x, r.max.y - kMireHeight}, r.max};
  float h = l.screen.height();
  float c = l.screen.center().y;
  l.padding = std::max(0.14f * h, 6.0f);
  float t = h - 2.0f * l.padding;
  Vec2 logo = scaled_to_height(logo_size, t);
  l.logo = Rect::from_min_size({r.min.x + kEdgeInset, c - t * 0.5f}, logo);
  Vec2 emblem = scaled_to_height(emblem_size, t - 4.0f);
  l.emblem = Rect::from_min_size({r.max.x - kEdgeInset - emblem.x, c - emblem.y * 0.5f}, emblem);
  l.title_size = std::clamp(0.3f * h, 13.0f, 24.0f);
  l.title_left = l.logo.max.x + kEdgeInset;
  return l;
}

TextureHandle cached(Context& ctx, std::string_view name, std::span<const std::uint8_t> bytes) {
  Id key = Id::make("am-brand").with(name);
  {
    std::shared_lock lock(ctx.rw_lock());
    if (auto t = ctx.memory().temp.get<TextureHandle>(key)) return *t;
  }
  ColorImage img = decode_picture(bytes);
  TextureOptions opts;
  opts.magnification = TextureFilter::Linear;
  opts.minification = TextureFilter::Linear;
  opts.mipmap = TextureFilter::Linear;
  opts.wrap = TextureWrap::Clamp;
  TextureHandle handle = ctx.load_texture(std::string(name), img, opts);
  std::unique_lock lock(ctx.rw_lock());
  ctx.memory().temp.insert(key, handle);
  return handle;
}

void paint_header(Region& region, Rect rect) {
  Context& ctx = region.ctx();
  Painter p = region.painter().with_clip_rect(rect);
  TextureHandle logo = cached(ctx, "am-logo", picture("am-logo"));
  TextureHandle emblem = cached(ctx, "am-favicone", picture("am-favicone"));
  HeaderLayout l = header_layout(rect, logo.size_vec2(), emblem.size_vec2());
  theme::am::paint_screen(p, l.screen);
  theme::am::paint_mire(p, l.mire);
  const Rect whole{{0, 0}, {1, 1}};
  p.image(logo.id(), l.logo, whole, kWhite);
  float c = l.screen.center().y;
  auto first = ctx.layout(std::string(kNameFirst), FontId{l.title_size, theme::semibold_family()}, kTitleLight);
  auto rest = ctx.layout(std::string(kNameRest), FontId::proportional(l.title_size), kTitleBlue);
  float x = l.title_left;
  if (!first->rows.empty()) p.galley({x, c - first->size.y * 0.5f}, first);
  x += first->size.x + 0.3f * l.title_size;
  if (!rest->rows.empty()) p.galley({x, c - rest->size.y * 0.5f}, rest);
  p.image(emblem.id(), l.emblem, whole, kWhite);
}

}  // namespace quorvantis::ui::brand
