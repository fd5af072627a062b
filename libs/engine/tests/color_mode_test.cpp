// Image > Mode: the mode commands, the multichannel rebuild, the surface
// visitor the conversions walk with, and the colours converted per effect.

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "color_test_support.h"
#include "engine_fixtures.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/color_convert.h"
#include "quorvantis/engine/image_cmds.h"
#include "quorvantis/format/bundle.h"

namespace quorvantis::engine::color_cmds::mode_tests {
namespace {

using nlohmann::json;
namespace builtin = cms::builtin;
namespace fx = doc::effects;
using color::ColorMode;
using color::SampleType;

using color_test::description_of;
using color_test::run;

raster::Surface solid(const color::PixelFormat& format, std::vector<float> px, const geom::Rect& rect) {
  raster::Surface s = raster::Surface::create(format);
  s.fill_rect(rect, px);
  return s;
}

TEST(ColorModeTest, ModeCommands) {
  const std::string p3 = std::string(builtin::description(builtin::Builtin::DisplayP3));
  struct Case {
    const char* name;
    ColorMode mode;
    const char* id;
    json params;
    json reply;              // null: no change and no history step
    std::string error;       // non-empty: refused with this text
    ColorMode mode_after;
  };
  const Case cases[] = {
      {"same mode without a profile", ColorMode::Rgb, "image.mode.rgb", nullptr, nullptr, "", ColorMode::Rgb},
      {"same mode with a profile", ColorMode::Rgb, "image.mode.rgb", {{"profile", "display-p3"}},
       {{"profile", p3}, {"intent", "perceptual"}, {"bpc", true}}, "", ColorMode::Rgb},
      {"working space of the target", ColorMode::Rgb, "image.mode.cmyk", json::object(),
       {{"profile", "FOGRA39L Coated"}, {"intent", "perceptual"}, {"bpc", true}}, "", ColorMode::Cmyk},
      {"lenient intent and bpc", ColorMode::Rgb, "image.mode.lab", {{"intent", "Relative Colorimetric"}, {"bpc", false}},
       {{"profile", description_of(builtin::Builtin::LabD50)}, {"intent", "relative"}, {"bpc", false}}, "",
       ColorMode::Lab},
      {"grayscale", ColorMode::Rgb, "image.mode.grayscale", {{"profile", "working"}},
       {{"profile", description_of(builtin::Builtin::Sgray)}, {"intent", "perceptual"}, {"bpc", true}}, "",
       ColorMode::Grayscale},
      {"wrong colour space", ColorMode::Rgb, "image.mode.cmyk", {{"profile", "srgb"}}, nullptr,
       "profile `" + description_of(builtin::Builtin::Srgb) + "` is Rgb, not Cmyk", ColorMode::Rgb},
      {"unknown intent", ColorMode::Rgb, "image.mode.lab", {{"intent", "vivid"}}, nullptr,
       "unknown intent `vivid` (perceptual|relative|saturation|absolute)", ColorMode::Rgb},
      {"unknown profile", ColorMode::Rgb, "image.mode.lab", {{"profile", "/no/such.icc"}}, nullptr,
       "cannot read profile `/no/such.icc`: No such file or directory", ColorMode::Rgb},
      {"indexed to rgb", ColorMode::Indexed, "image.mode.rgb", nullptr,
       {{"profile", description_of(builtin::Builtin::Srgb)}, {"intent", "perceptual"}, {"bpc", true}}, "",
       ColorMode::Rgb},
      {"duotone to grayscale", ColorMode::Duotone, "image.mode.grayscale", nullptr,
       {{"profile", description_of(builtin::Builtin::Sgray)}, {"intent", "perceptual"}, {"bpc", true}}, "",
       ColorMode::Grayscale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    doc::Document d = qv_engine::document(1);
    d.mode = c.mode;
    const color::PixelFormat format = d.layer_format();
    d.layers[0].content = solid(format, {0.8f, 0.2f, 0.1f, 1.0f}, {0, 0, 300, 20});
    if (c.mode == ColorMode::Indexed) d.color_table = doc::mode::ColorTable{{{255, 0, 0}}, std::nullopt};
    if (c.mode == ColorMode::Duotone) d.duotone = doc::mode::Duotone{};
    s.add_document(std::move(d), std::nullopt);
    const auto before = s.active_state()->document();
    const std::string label_before = s.active_state()->history.current_label;
    auto r = run(s, c.id, c.params);
    const auto after = s.active_state()->document();
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, c.reply);
    if (c.reply.is_null()) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(s.active_state()->history.current_label, label_before);
      continue;
    }
    EXPECT_EQ(s.active_state()->history.current_label, "Mode Change");
    EXPECT_EQ(after->mode, c.mode_after);
    EXPECT_EQ(after->layers[0].surface()->format().mode, composite_mode(c.mode_after));
    EXPECT_EQ(document_profile(*after)->description, c.reply["profile"]);
    EXPECT_FALSE(after->color_table);
    EXPECT_FALSE(after->duotone);
    EXPECT_EQ(after->layers[0].id, before->layers[0].id);
    EXPECT_EQ(s.active_state()->active, before->layers[0].id);
  }
}

TEST(ColorModeTest, RowsAndRefusals) {
  for (const char* id : {"image.mode.rgb", "image.mode.grayscale", "image.mode.cmyk", "image.mode.lab"}) {
    const CommandSpec* spec = commands::find(id);
    ASSERT_NE(spec, nullptr) << id;
    EXPECT_EQ(spec->menu, (std::vector<std::string_view>{"Image", "Mode"})) << id;
    EXPECT_TRUE(spec->recordable) << id;
  }
  Session s;
  auto refused = run(s, "image.mode.lab", json::object());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "command `image.mode.lab` is not available right now: no document open");
  auto direct = convert_mode(s, ColorMode::Lab, json::object());
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().message(), "no active document");

  doc::Document d = qv_engine::document(1);
  d.mode = ColorMode::Multichannel;
  s.add_document(std::move(d), std::nullopt);
  for (auto [mode, name] : {std::pair{ColorMode::Bitmap, "Bitmap"}, std::pair{ColorMode::Indexed, "Indexed"},
                            std::pair{ColorMode::Duotone, "Duotone"}}) {
    auto r = convert_mode(s, mode, json::object());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), std::string("a Multichannel document can't be converted to ") + name);
  }
}

// A multichannel document of `inks` spot channels whose coverage differs per
// channel and across the canvas, plus one ordinary alpha channel.
doc::Document multichannel(std::size_t inks, std::uint32_t width = 300, std::uint32_t height = 40) {
  doc::Document d = doc::Document::create("mc", width, height, ColorMode::Multichannel, SampleType::U8);
  d.layers.push_back(doc::Layer::raster("Cyan", qv_engine::kRgba8));
  const color::PixelFormat gray{ColorMode::Grayscale, SampleType::U8, false};
  for (std::size_t c = 0; c < inks; ++c) {
    doc::AlphaChannel ch;
    ch.name = "ink " + std::to_string(c);
    ch.surface = raster::Surface::create(gray);
    ch.surface.fill_rect({0, 0, static_cast<std::int32_t>(width) / 2, static_cast<std::int32_t>(height)},
                         std::vector<float>{0.2f * static_cast<float>(c + 1)});
    ch.spot = std::pair{color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}, 1.0f};
    d.channels.push_back(std::move(ch));
  }
  doc::AlphaChannel alpha;
  alpha.name = "Alpha 1";
  alpha.surface = solid(gray, {1.0f}, {0, 0, 10, 10});
  d.channels.insert(d.channels.begin() + 1, std::move(alpha));
  d.icc_profile = builtin::profile(builtin::Builtin::Rec2020)->to_bytes();
  return d;
}

TEST(ColorModeTest, MultichannelRebuild) {
  struct Case {
    std::size_t inks;
    ColorMode target;
    const char* route;
    bool inverted;  // direct mapping stores 1 - coverage
  };
  const Case cases[] = {
      {4, ColorMode::Cmyk, "channels", false},     {3, ColorMode::Lab, "channels", true},
      {3, ColorMode::Rgb, "channels", true},       {1, ColorMode::Grayscale, "channels", true},
      {4, ColorMode::Rgb, "appearance", false},    {2, ColorMode::Cmyk, "appearance", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inks) + " inks to " + std::string(color::kColorModeNames[std::size_t(c.target)]));
    Session s;
    const doc::Document source = multichannel(c.inks);
    const auto icc = source.icc_profile;
    s.add_document(source, std::nullopt);
    const char* id = c.target == ColorMode::Cmyk ? "image.mode.cmyk"
                     : c.target == ColorMode::Lab ? "image.mode.lab"
                     : c.target == ColorMode::Rgb ? "image.mode.rgb"
                                                  : "image.mode.grayscale";
    auto r = run(s, id, json::object());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const std::string mode = c.target == ColorMode::Cmyk ? "cmyk"
                             : c.target == ColorMode::Lab ? "lab"
                             : c.target == ColorMode::Rgb ? "rgb"
                                                          : "grayscale";
    EXPECT_EQ(*r, (json{{"mode", mode}, {"from", "multichannel"}, {"converted", c.route}}));
    const auto d = s.active_state()->document();
    EXPECT_EQ(s.active_state()->history.current_label, "Mode Change");
    EXPECT_EQ(d->mode, c.target);
    EXPECT_EQ(d->icc_profile, icc);  // the profile is left as it was
    ASSERT_EQ(d->channels.size(), 1u);
    EXPECT_EQ(d->channels[0].name, "Alpha 1");
    ASSERT_EQ(d->layers.size(), 1u);
    const doc::Layer& bg = d->layers[0];
    EXPECT_EQ(bg.name, "Background");
    EXPECT_TRUE(bg.locks.transparency && bg.locks.position);
    EXPECT_EQ(s.active_state()->active, bg.id);
    const raster::Surface& px = *bg.surface();
    EXPECT_EQ(px.format(), (color::PixelFormat{c.target, SampleType::U8, true}));
    const std::size_t m = color::channels(c.target);
    std::vector<float> inked(m + 1), bare(m + 1);
    px.read_pixel(10, 5, inked);
    px.read_pixel(250, 5, bare);
    EXPECT_EQ(inked[m], 1.0f);
    EXPECT_EQ(bare[m], 1.0f);
    if (std::string(c.route) == "channels") {
      for (std::size_t k = 0; k < m; ++k) {
        const float v = 0.2f * static_cast<float>(k + 1);
        EXPECT_NEAR(inked[k], c.inverted ? 1.0f - v : v, 1.0 / 255) << k;
        EXPECT_NEAR(bare[k], c.inverted ? 1.0f : 0.0f, 1.0 / 255) << k;
      }
    } else {
      EXPECT_NE(inked, bare);  // the inks show through the composite
    }
  }
}

// The rebuild works in bands of rows: the band height changes no byte, and
// a document whose whole-canvas buffers exceed the memory limit converts.
TEST(ColorModeTest, MultichannelBandsAndMemoryLimit) {
  for (auto [inks, target] : {std::pair{std::size_t{4}, ColorMode::Cmyk}, std::pair{std::size_t{2}, ColorMode::Rgb}}) {
    doc::Document whole = multichannel(inks, 300, 70);
    doc::Document banded = whole;
    ASSERT_TRUE(rebuild_multichannel(whole, target));
    ASSERT_TRUE(rebuild_multichannel(banded, target, 1));
    EXPECT_EQ(*banded.layers[0].surface(), *whole.layers[0].surface());
  }
  // 4096 x 1200 pixels of five floats: 94 MiB at once, under a 72 MiB limit.
  doc::Document big = multichannel(4, 4096, 1200);
  const char* old = std::getenv("QUORVANTIS_RAM_MB");
  const std::string saved = old ? old : "";
  ::setenv("QUORVANTIS_RAM_MB", "72", 1);
  auto r = rebuild_multichannel(big, ColorMode::Cmyk);
  if (old)
    ::setenv("QUORVANTIS_RAM_MB", saved.c_str(), 1);
  else
    ::unsetenv("QUORVANTIS_RAM_MB");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  std::vector<float> px(5);
  big.layers[0].surface()->read_pixel(4000, 1100, px);
  EXPECT_EQ(px, (std::vector<float>{0, 0, 0, 0, 1}));
}

TEST(ImageCommandsTest, SurfaceVisitorOrder) {
  const color::PixelFormat gray{ColorMode::Grayscale, SampleType::U8, false};
  auto tagged = [&](float v) { return raster::Surface::with_default(gray, std::vector<float>{v}); };
  std::vector<doc::Layer> layers;
  doc::Layer raster = doc::Layer::create("raster", tagged(0.1f));
  doc::LayerMask mask;
  mask.surface = tagged(0.2f);
  raster.mask = mask;
  layers.push_back(std::move(raster));
  doc::Layer fill = doc::Layer::create("fill", doc::Fill{color::Color{}});
  fill.fill_cache = doc::FillCache{doc::Fill{color::Color{}}, tagged(0.3f)};
  layers.push_back(std::move(fill));
  doc::TextLayer text;
  text.cache = tagged(0.5f);
  doc::GroupContent group;
  group.children.push_back(doc::Layer::create("text", std::move(text)));
  group.children.push_back(doc::Layer::create("empty text", doc::TextLayer{}));
  doc::vector::ShapeLayer shape;
  shape.cache = tagged(0.6f);
  group.children.push_back(doc::Layer::create("shape", std::move(shape)));
  doc::Layer grouped = doc::Layer::create("group", std::move(group));
  grouped.mask = doc::LayerMask::reveal_all();
  layers.push_back(std::move(grouped));
  doc::SmartObject smart;
  smart.cache = tagged(0.7f);
  layers.push_back(doc::Layer::create("smart", std::move(smart)));
  layers.push_back(doc::Layer::create("adjustment", doc::adjust::Adjustment{}));

  auto visited = [&](bool with_masks) {
    std::vector<std::pair<int, bool>> seen;
    image_cmds::for_each_surface(std::span<const doc::Layer>(layers), with_masks,
                                 [&](const raster::Surface& s, bool is_mask) {
                                   seen.emplace_back(static_cast<int>(s.default_pixel()[0] * 10 + 0.5f), is_mask);
                                 });
    return seen;
  };
  using Seen = std::vector<std::pair<int, bool>>;
  EXPECT_EQ(visited(true), (Seen{{2, true}, {1, false}, {3, false}, {10, true}, {5, false}, {6, false}, {7, false}}));
  EXPECT_EQ(visited(false), (Seen{{1, false}, {3, false}, {5, false}, {6, false}, {7, false}}));
}

TEST(ColorModeTest, ColoursPerEffectKind) {
  const color::Color red{ColorMode::Rgb, {1, 0, 0, 0}, 0.5f};
  fx::Gradient gradient;
  gradient.stops = {{0.0f, red}, {1.0f, red}};
  fx::Shadow shadow;
  shadow.color = red;
  fx::Glow glow;
  glow.paint = gradient;
  fx::StrokeFx stroke;
  stroke.paint = red;
  fx::ColorOverlay overlay;
  overlay.color = red;
  fx::GradientOverlay gradient_overlay;
  gradient_overlay.gradient = gradient;
  fx::Satin satin;
  satin.color = red;
  fx::Bevel bevel;
  bevel.highlight_color = red;
  bevel.shadow_color = red;
  // Each effect with the colours the conversion must reach.
  using Colours = std::function<std::vector<color::Color>(const fx::Effect&)>;
  auto stops = [](const color::ColorStops& s) {
    std::vector<color::Color> out;
    for (const auto& stop : s) out.push_back(stop.second);
    return out;
  };
  struct Case {
    const char* name;
    fx::Effect effect;
    Colours colours;
  };
  const Case cases[] = {
      {"drop shadow", fx::Effect{std::in_place_index<fx::kDropShadow>, shadow},
       [](const fx::Effect& e) { return std::vector{std::get<fx::kDropShadow>(e).color}; }},
      {"inner shadow", fx::Effect{std::in_place_index<fx::kInnerShadow>, shadow},
       [](const fx::Effect& e) { return std::vector{std::get<fx::kInnerShadow>(e).color}; }},
      {"outer glow gradient", fx::Effect{std::in_place_index<fx::kOuterGlow>, glow},
       [&](const fx::Effect& e) { return stops(std::get<fx::Gradient>(std::get<fx::kOuterGlow>(e).paint).stops); }},
      {"inner glow gradient", fx::Effect{std::in_place_index<fx::kInnerGlow>, glow},
       [&](const fx::Effect& e) { return stops(std::get<fx::Gradient>(std::get<fx::kInnerGlow>(e).paint).stops); }},
      {"stroke colour", fx::Effect{std::in_place_index<fx::kStroke>, stroke},
       [](const fx::Effect& e) { return std::vector{std::get<color::Color>(std::get<fx::kStroke>(e).paint)}; }},
      {"colour overlay", fx::Effect{std::in_place_index<fx::kColorOverlay>, overlay},
       [](const fx::Effect& e) { return std::vector{std::get<fx::kColorOverlay>(e).color}; }},
      {"gradient overlay", fx::Effect{std::in_place_index<fx::kGradientOverlay>, gradient_overlay},
       [&](const fx::Effect& e) { return stops(std::get<fx::kGradientOverlay>(e).gradient.stops); }},
      {"satin", fx::Effect{std::in_place_index<fx::kSatin>, satin},
       [](const fx::Effect& e) { return std::vector{std::get<fx::kSatin>(e).color}; }},
      {"bevel", fx::Effect{std::in_place_index<fx::kBevelEmboss>, bevel},
       [](const fx::Effect& e) {
         const fx::Bevel& b = std::get<fx::kBevelEmboss>(e);
         return std::vector{b.highlight_color, b.shadow_color};
       }},
  };
  cms::transform::TransformOptions o;
  o.exact_float = true;
  const auto t = *cms::transform::Transform::with_options(*builtin::profile(builtin::Builtin::Srgb),
                                                          *builtin::profile(builtin::Builtin::CoatedCmyk), o);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Layer layer = doc::Layer::create("l", raster::Surface());
    layer.effects.items.push_back(c.effect);
    convert_layer_colors(layer, ColorMode::Rgb, ColorMode::Cmyk, t);
    for (const color::Color& got : c.colours(layer.effects.items[0])) {
      EXPECT_EQ(got.mode, ColorMode::Cmyk);
      EXPECT_GT(got.c[1], 0.5f);  // red takes magenta
      EXPECT_EQ(got.alpha, 0.5f);
    }
  }
  // A pattern overlay has no colour to convert: the effect stays as it was.
  doc::Layer patterned = doc::Layer::create("p", raster::Surface());
  patterned.effects.items.push_back(fx::Effect{std::in_place_index<fx::kPatternOverlay>, fx::PatternOverlay{}});
  const doc::Layer before = patterned;
  convert_layer_colors(patterned, ColorMode::Rgb, ColorMode::Cmyk, t);
  EXPECT_EQ(patterned.effects, before.effects);
}

// Text renderings are converted with the other layer surfaces, so a text
// layer's cached pixels never stay in the old mode.
TEST(ColorModeTest, TextCacheConvertsWithTheDocument) {
  doc::Document d = qv_engine::document(0);
  doc::TextLayer text;
  text.color = color::Color{ColorMode::Rgb, {0, 0, 1, 0}, 1.0f};
  text.cache = solid(qv_engine::kRgba8, {0, 0, 1, 1}, {0, 0, 10, 10});
  d.layers.push_back(doc::Layer::create("t", std::move(text)));
  ASSERT_TRUE(convert_document(d, *builtin::profile(builtin::Builtin::CoatedCmyk), cms::Intent::Perceptual, true));
  const auto& t = std::get<doc::TextLayer>(d.layers[0].content);
  EXPECT_EQ(t.cache->format().mode, ColorMode::Cmyk);
  EXPECT_EQ(t.color.mode, ColorMode::Cmyk);
}

// Under a Channels-panel restriction a same-mode conversion changes only the
// targeted channel of the active layer; a mode change alters the pixel
// format, so nothing is restored.
TEST(ColorModeTest, RestrictedChannelsAreRestored) {
  auto session_with_pixels = [] {
    auto s = std::make_unique<Session>();
    doc::Document d = qv_engine::document(1);
    d.layers[0].content = solid(qv_engine::kRgba8, {0.8f, 0.3f, 0.1f, 1.0f}, {0, 0, 40, 20});
    s->add_document(std::move(d), std::nullopt);
    s->active_state()->active = s->active_state()->document()->layers[0].id;
    return s;
  };
  auto free_session = session_with_pixels();
  ASSERT_TRUE(convert_mode(*free_session, ColorMode::Rgb, {{"profile", "rec2020"}}).has_value());
  auto restricted = session_with_pixels();
  restricted->restriction = ColorRestriction{0};
  ASSERT_TRUE(convert_mode(*restricted, ColorMode::Rgb, {{"profile", "rec2020"}}).has_value());
  float original[4], converted[4], kept[4];
  session_with_pixels()->active_state()->document()->layers[0].surface()->read_pixel(5, 5, original);
  free_session->active_state()->document()->layers[0].surface()->read_pixel(5, 5, converted);
  restricted->active_state()->document()->layers[0].surface()->read_pixel(5, 5, kept);
  EXPECT_NE(converted[1], original[1]);
  EXPECT_EQ(kept[0], converted[0]);
  EXPECT_EQ(kept[1], original[1]);
  EXPECT_EQ(kept[2], original[2]);

  auto cmyk = session_with_pixels();
  cmyk->restriction = ColorRestriction{0};
  ASSERT_TRUE(convert_mode(*cmyk, ColorMode::Cmyk, json::object()).has_value());
  EXPECT_EQ(cmyk->active_state()->document()->layers[0].surface()->format().mode, ColorMode::Cmyk);
}

// The native store keeps the profile a conversion embeds, byte for byte.
TEST(ColorModeTest, ConvertedDocumentKeepsItsProfileInTheStore) {
  Session s;
  doc::Document d = qv_engine::document(1);
  d.layers[0].content = solid(qv_engine::kRgba8, {0.8f, 0.2f, 0.1f, 1.0f}, {0, 0, 40, 20});
  s.add_document(std::move(d), std::nullopt);
  ASSERT_TRUE(run(s, "edit.convertToProfile", {{"profile", "fogra39"}}).has_value());
  const doc::Document& converted = *s.active_state()->document();
  ASSERT_TRUE(converted.icc_profile);
  auto bytes = format::save_to_bytes(converted, {});
  ASSERT_TRUE(bytes.has_value());
  auto reopened = format::load_from_bytes_with(*bytes, {});
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->mode, ColorMode::Cmyk);
  ASSERT_TRUE(reopened->icc_profile);
  EXPECT_EQ(*reopened->icc_profile, *converted.icc_profile);
  EXPECT_EQ(*reopened->layers[0].surface(), *converted.layers[0].surface());
}

}  // namespace
}  // namespace quorvantis::engine::color_cmds::mode_tests
