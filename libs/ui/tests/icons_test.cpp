// The icon set and its rewriting, icon buttons, the brand header, the
// screen sampler's hand-over, the colour a screen sample becomes, and links.

#include <gtest/gtest.h>

#include <set>

#include "quorvantis/base/json.h"
#include "quorvantis/ui/brand.h"
#include "quorvantis/ui/cjk_fonts.h"
#include "quorvantis/ui/theme_fonts.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/links.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/screen_picker.h"
#include "quorvantis/ui/shell.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui {
namespace {

std::string svg_of(std::string_view name) {
  const auto& bytes = *icons::white_icons::map().at(std::string(name));
  return {bytes.begin(), bytes.end()};
}

TEST(Icons, TheSetHas133DistinctDrawableIcons) {
  auto table = icons::table();
  ASSERT_EQ(table.size(), icons::kIconCount);
  std::set<std::string_view> names;
  for (const auto& e : table) {
    EXPECT_FALSE(e.svg.empty()) << e.name;
    names.insert(e.name);
  }
  EXPECT_EQ(names.size(), icons::kIconCount);
  EXPECT_EQ(table.front().name, "am-brush");
  EXPECT_EQ(table.back().name, "zoom-out");
}

TEST(Icons, EveryIconRendersNonEmptyAt16And24Pixels) {
  for (const auto& e : icons::table()) {
    for (std::uint32_t px : {16u, 24u}) {
      auto img = rasterize_svg(*icons::white_icons::map().at(std::string(e.name)), px, px);
      ASSERT_TRUE(img.has_value()) << e.name << ": " << img.error();
      std::size_t inked = 0;
      for (std::size_t i = 3; i < img->rgba.size(); i += 4) inked += img->rgba[i] > 0;
      // Some stroke, but not a filled square.
      EXPECT_GT(inked, px) << e.name << " at " << px;
      EXPECT_LT(inked, std::size_t{px} * px * 3 / 4) << e.name << " at " << px;
      // White strokes, to be tinted.
      for (std::size_t i = 0; i < img->rgba.size(); i += 4)
        if (img->rgba[i + 3] == 255) {
          EXPECT_EQ(img->rgba[i], 255) << e.name;
          break;
        }
    }
  }
}

TEST(Icons, ViewBoxesAndStrokesByKind) {
  for (const auto& e : icons::table()) {
    std::string_view svg = e.svg;
    bool ours = e.name.starts_with("am-");
    EXPECT_NE(svg.find(ours ? "viewBox=\"0 0 48 48\"" : "viewBox=\"0 0 24 24\""), std::string_view::npos) << e.name;
    EXPECT_NE(svg.find("width=\"24\""), std::string_view::npos) << e.name;
    EXPECT_NE(svg.find("fill=\"none\""), std::string_view::npos) << e.name;
    EXPECT_NE(svg.find("stroke=\"currentColor\""), std::string_view::npos) << e.name;
    if (e.name != "lasso-magnetic") {
      EXPECT_NE(svg.find(ours ? "stroke-width=\"3\"" : "stroke-width=\"2\""), std::string_view::npos) << e.name;
    }
  }
}

TEST(Icons, TheMapHasWhiteThinnerStrokes) {
  std::string check = svg_of("check");
  EXPECT_EQ(check.find("currentColor"), std::string::npos);
  EXPECT_EQ(check.find("stroke-width=\"2\""), std::string::npos);
  EXPECT_NE(check.find("#ffffff"), std::string::npos);
  EXPECT_NE(check.find("stroke-width=\"1.75\""), std::string::npos);
  std::string move = svg_of("am-move");
  EXPECT_NE(move.find("stroke-width=\"3\""), std::string::npos);
  EXPECT_EQ(move.find("1.75"), std::string::npos);

  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {R"(<svg stroke="currentColor" stroke-width="2">)", R"(<svg stroke="#ffffff" stroke-width="1.75">)"},
      {R"(currentColorcurrentColor)", R"(#ffffff#ffffff)"},
      {R"(stroke-width="2.5" stroke-width='2' stroke-width="22")", R"(stroke-width="2.5" stroke-width='2' stroke-width="22")"},
      {"a\xff" "b\xc3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"é", "é"},
  };
  for (const auto& c : cases) EXPECT_EQ(icons::white_icons::rewrite(c.in), c.out) << c.in;
}

TEST(Icons, NamesImagesAndTools) {
  struct Case {
    std::string_view name;
    bool exists;
  };
  const Case cases[] = {{"am-move", true}, {"Move", false}, {"", false}, {"zoom-in", true}, {"zoom-in ", false}};
  for (const auto& c : cases) EXPECT_EQ(icons::exists(c.name), c.exists) << c.name;

  icons::IconImage unknown = icons::image("no-such-icon", kWhite, 16);
  EXPECT_EQ(unknown.source.uri, "bytes://icons/no-such-icon.svg");
  EXPECT_EQ(unknown.source.bytes, icons::white_icons::map().at("square"));
  icons::IconImage check = icons::image("check", kBlack, 12);
  EXPECT_EQ(check.source.uri, "bytes://icons/check.svg");
  EXPECT_EQ(check.size, (Vec2{12, 12}));
  // Shared, never copied per draw.
  EXPECT_EQ(icons::image("check", kWhite, 30).source.bytes, check.source.bytes);

  for (std::size_t t = 0; t < icons::kToolCount; ++t) EXPECT_TRUE(icons::exists(icons::tool_icon(t))) << icons::tool_name(t);
  EXPECT_EQ(icons::tool_name(0), "Move");
  EXPECT_EQ(icons::tool_icon(0), "am-move");
  EXPECT_EQ(icons::tool_name(5), "MagneticLasso");
  EXPECT_EQ(icons::tool_icon(5), "lasso-magnetic");
  EXPECT_EQ(icons::tool_name(51), "SliceSelect");
  EXPECT_EQ(icons::tool_icon(51), "square-dashed-mouse-pointer");
  EXPECT_EQ(icons::tool_icon(52), "square");
}

TEST(Icons, PaintingRasterisesOncePerPixelSize) {
  NullShell shell({{200, 100}, 2.0f, 0.0});
  auto draw = [](float size) {
    return [size](Context& ctx) {
      Painter p(ctx, LayerId::background(), ctx.screen_rect());
      icons::paint(p, icons::image("check", Color32::from_rgb(255, 0, 0), size), Rect::from_min_size({10, 10}, {size, size}));
    };
  };
  shell.frame(draw(24));
  shell.frame(draw(24));
  EXPECT_EQ(shell.ctx().images().size(), 1u);
  shell.frame(draw(16));
  EXPECT_EQ(shell.ctx().images().size(), 2u);
  // Tinted red where the stroke is.
  ColorImage shot = shell.render_last_frame();
  std::size_t red = 0;
  for (std::uint32_t y = 20; y < 52; ++y)
    for (std::uint32_t x = 20; x < 52; ++x) red += shot.pixel(x, y).r > 200 && shot.pixel(x, y).g < 40;
  EXPECT_GT(red, 20u);
}

// The width of the inked part of a row band of a picture.
int inked_width(const ColorImage& img, Rect band, Color32 background) {
  int lo = 1 << 30, hi = -1;
  for (auto y = static_cast<std::uint32_t>(band.min.y); y < static_cast<std::uint32_t>(band.max.y); ++y)
    for (auto x = static_cast<std::uint32_t>(band.min.x); x < static_cast<std::uint32_t>(band.max.x); ++x)
      if (img.pixel(x, y) != background) {
        lo = std::min(lo, static_cast<int>(x));
        hi = std::max(hi, static_cast<int>(x));
      }
  return hi < lo ? 0 : hi - lo + 1;
}

TEST(IconButtons, LookByThemeStateAndKind) {
  constexpr float kSize = 100.0f;
  const Rect rect = Rect::from_min_size({20, 20}, {kSize, kSize});
  enum class Kind { Button, Tool, Rail };
  struct Case {
    const char* what;
    ThemeKind theme;
    Kind kind;
    bool selected;
    std::optional<Color32> fill;  // none: nothing painted behind the icon
    float icon_fraction;
  };
  const Tokens studio = theme::tokens_for(ThemeKind::Studio);
  const Case cases[] = {
      {"tool, Pro, selected", ThemeKind::Pro, Kind::Tool, true, Color32::from_rgb(0x0d, 0x3f, 0xdf), 0.56f},
      {"tool, Pro, idle", ThemeKind::Pro, Kind::Tool, false, std::nullopt, 0.56f},
      {"tool, Studio, selected", ThemeKind::Studio, Kind::Tool, true, studio.selected_fill, 0.52f},
      {"button, Studio, selected", ThemeKind::Studio, Kind::Button, true, studio.selected_fill, 0.52f},
      {"button, Studio, idle", ThemeKind::Studio, Kind::Button, false, std::nullopt, 0.52f},
      {"rail, Studio, active", ThemeKind::Studio, Kind::Rail, true, studio.window, 0.52f},
  };
  for (const auto& c : cases) {
    NullShell shell({{200, 200}, 1.0f, 0.0});
    theme::apply(shell.ctx(), c.theme);
    auto ui = [&](Context& ctx) {
      Region r(ctx, LayerId::background(), Id::make("icons"), rect, ctx.screen_rect());
      switch (c.kind) {
        case Kind::Button: icons::button(r, "square", c.selected, "", kSize); break;
        case Kind::Tool: icons::tool_button(r, "square", c.selected, "", kSize); break;
        case Kind::Rail: icons::rail_button(r, "square", c.selected, "Layers", kSize); break;
      }
    };
    shell.frame(ui);
    shell.frame(ui);
    ColorImage shot = shell.render_last_frame();
    // Premultiplied fills over the black background keep their channels.
    Color32 behind = shot.pixel(24, 70);
    Color32 want_behind = c.fill.value_or(kBlack);
    EXPECT_NEAR(behind.r, want_behind.r, 1) << c.what;
    EXPECT_NEAR(behind.g, want_behind.g, 1) << c.what;
    EXPECT_NEAR(behind.b, want_behind.b, 1) << c.what;
    // The icon is drawn at its fraction of the button: compare with the
    // square icon rasterised at that size.
    auto px = static_cast<std::uint32_t>(std::lround(c.icon_fraction * kSize));
    auto oracle = rasterize_svg(*icons::white_icons::map().at("square"), px, px);
    ASSERT_TRUE(oracle.has_value());
    int want = inked_width(*oracle, Rect::from_min_size({0, 0}, {float(px), float(px)}), kTransparent);
    int got = inked_width(shot, rect.shrink(4), behind);
    EXPECT_NEAR(got, want, 1) << c.what;
  }
}

TEST(Brand, HeaderLayoutFollowsTheBandHeight) {
  struct Case {
    float height;
    float screen;
    float padding;
    float logo;
    float title;
  };
  const Case cases[] = {
      {66, 60, 8.4f, 43.2f, 18},
      {40, 34, 6, 22, 13},
      {120, 114, 15.96f, 82.08f, 24},
  };
  for (const auto& c : cases) {
    Rect band = Rect::from_min_size({10, 20}, {500, c.height});
    auto l = brand::header_layout(band, {256, 256}, {128, 131});
    EXPECT_FLOAT_EQ(l.screen.height(), c.screen) << c.height;
    EXPECT_FLOAT_EQ(l.mire.height(), brand::kMireHeight) << c.height;
    EXPECT_NEAR(l.padding, c.padding, 1e-4) << c.height;
    EXPECT_NEAR(l.logo.height(), c.logo, 1e-4) << c.height;
    EXPECT_NEAR(l.logo.width(), c.logo, 1e-4) << c.height;  // square picture
    EXPECT_FLOAT_EQ(l.title_size, c.title) << c.height;
    EXPECT_FLOAT_EQ(l.logo.min.x, 24.0f);
    EXPECT_FLOAT_EQ(l.emblem.max.x, 496.0f);
    EXPECT_NEAR(l.emblem.height(), c.logo - 4, 1e-4);
    EXPECT_NEAR(l.emblem.width(), (c.logo - 4) * 128 / 131, 1e-3);
    EXPECT_NEAR(l.logo.center().y, l.screen.center().y, 1e-4);
  }
}

TEST(Brand, PicturesAreDecodedOncePerContextAndBadOnesBecomeTransparent) {
  NullShell shell;
  Context& ctx = shell.ctx();
  TextureHandle a = brand::cached(ctx, "am-logo", brand::picture("am-logo"));
  TextureHandle b = brand::cached(ctx, "am-logo", brand::picture("am-logo"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), (std::pair<std::uint32_t, std::uint32_t>{256, 256}));
  EXPECT_EQ(brand::cached(ctx, "am-favicone", brand::picture("am-favicone")).size(),
            (std::pair<std::uint32_t, std::uint32_t>{128, 131}));
  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  TextureHandle bad = brand::cached(ctx, "junk", junk);
  EXPECT_EQ(bad.size(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
  EXPECT_EQ(shell.textures().image(bad.id())->pixel(0, 0).a, 0);
  EXPECT_TRUE(brand::picture("other").empty());
}

TEST(Brand, TheHeaderShowsTheLogoAndTheColourBars) {
  NullShell shell({{500, 100}, 1.0f, 0.0});
  theme::install_fonts_with(shell.ctx(), cjk_fonts::Sources{});
  const Rect band = Rect::from_min_size({0, 0}, {500, 66});
  FrameOutput out;
  for (int i = 0; i < 3; ++i)
    out = shell.frame([&](Context& ctx) {
      Region r(ctx, LayerId::background(), Id::make("header"), ctx.screen_rect(), ctx.screen_rect());
      brand::paint_header(r, band);
    });
  std::string title;
  for (const auto& s : out.shapes)
    if (const auto* t = std::get_if<TextShape>(&s.value)) title += t->galley->text;
  EXPECT_EQ(title, "Ambrelune");
  ColorImage shot = shell.render_last_frame();
  auto l = brand::header_layout(band, {256, 256}, {128, 131});
  // The logo's dark rounded square at its centre-left, the bars below.
  Color32 logo = shot.pixel(static_cast<std::uint32_t>(l.logo.min.x + 4), static_cast<std::uint32_t>(l.logo.center().y));
  EXPECT_LT(logo.r, 60);
  EXPECT_GT(logo.b, logo.r);
  EXPECT_NE(shot.pixel(5, 63), shot.pixel(495, 63));
  EXPECT_EQ(shot.pixel(5, 80), kBlack);  // nothing below the band
}

TEST(ScreenPicker, ASampleGoesOnceToTheKeyThatAskedForIt) {
  NullShell shell;
  Context& ctx = shell.ctx();
  Id a = Id::make("a");
  Id b = Id::make("b");
  EXPECT_FALSE(screen_picker::available(ctx));
  screen_picker::deliver(ctx, a, {0.5f, 0.25f, 1.0f});
  EXPECT_FALSE(screen_picker::take(ctx, b).has_value());
  EXPECT_EQ(screen_picker::take(ctx, a), (screen_picker::Sample{0.5f, 0.25f, 1.0f}));
  EXPECT_FALSE(screen_picker::take(ctx, a).has_value());

  // The button hands a finished sample out too, and is disabled.
  screen_picker::deliver(ctx, b, {1, 1, 1});
  std::optional<screen_picker::Sample> got;
  FrameOutput out = shell.frame([&](Context& c) { central_panel(c, [&](Region& r) { got = screen_picker::button(r, b); }); });
  EXPECT_TRUE(got.has_value());
  ASSERT_FALSE(out.access.empty());
  EXPECT_EQ(out.access.back().label, "Pick screen color");
  EXPECT_FALSE(out.access.back().enabled);
}

TEST(SampledColor, ModesAndAlpha) {
  using screen_picker::Sample;
  struct Case {
    const char* what;
    Sample sample;
    Color32 current;
    std::uint8_t mode;
    Color32 want;
  };
  const Case cases[] = {
      {"opaque ignores the current alpha", {1.0f, 0.5f, 0.0f}, {0, 0, 0, 0}, kAlphaOpaque, {255, 128, 0, 255}},
      {"normal, alpha 0: transparent black", {1.0f, 0.5f, 0.0f}, {0, 0, 0, 0}, kAlphaNormal, {0, 0, 0, 0}},
      {"additive stays additive", {1.0f, 0.5f, 0.0f}, {9, 9, 9, 0}, kAlphaNormalOrAdditive, {255, 128, 0, 0}},
      {"alpha 128 premultiplies", {1.0f, 1.0f, 1.0f}, {10, 10, 10, 128}, kAlphaNormal, {128, 128, 128, 128}},
      {"alpha 255 keeps the channels", {0.2f, 0.4f, 0.6f}, {0, 0, 0, 255}, kAlphaNormalOrAdditive, {51, 102, 153, 255}},
      {"out of range and NaN", {2.0f, -1.0f, std::nanf("")}, {0, 0, 0, 255}, kAlphaOpaque, {255, 0, 0, 255}},
      {"alpha 1", {1.0f, 0.0f, 0.0f}, {0, 0, 0, 1}, kAlphaNormal, {1, 0, 0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(sampled_color(c.sample, c.current, c.mode), c.want) << c.what;
}

TEST(Links, OpeningSetsTheStatusAndFallsBackToTheToolkit) {
  NullShell shell;
  std::string status;
  std::vector<std::string> opened;
  links::Host host;
  host.set_status = [&](std::string s) { status = std::move(s); };
  host.page_url = "https://example.org/ambrelune";
  FrameOutput out = shell.frame([&](Context& ctx) {
    auto v = links::open(host, ctx, "https://example.org/a");
    EXPECT_EQ(v.get()["url"], "https://example.org/a");
  });
  EXPECT_EQ(status, "Opened https://example.org/a");
  ASSERT_EQ(out.open_urls.size(), 1u);
  EXPECT_TRUE(out.open_urls[0].new_tab);

  // A working service is used instead; a failing one falls back.
  host.open_url = [&](std::string_view url) -> std::expected<void, std::string> {
    opened.emplace_back(url);
    if (url.ends_with("bad")) return std::unexpected("no browser");
    return {};
  };
  out = shell.frame([&](Context& ctx) { links::open(host, ctx, "https://example.org/b"); });
  EXPECT_TRUE(out.open_urls.empty());
  out = shell.frame([&](Context& ctx) { links::open(host, ctx, "https://example.org/bad"); });
  EXPECT_EQ(out.open_urls.size(), 1u);
  EXPECT_EQ(opened.size(), 2u);
}

TEST(Links, TheRowIsCentredAndOpensThePageWhenClicked) {
  NullShell shell({{600, 200}, 1.0f, 0.0});
  links::Host host;
  host.page_url = "https://example.org/page";
  std::string status;
  host.set_status = [&](std::string s) { status = std::move(s); };
  Rect link;
  auto ui = [&](Context& ctx) {
    central_panel(ctx, [&](Region& r) { links::link_row(host, r); });
  };
  FrameOutput out = shell.frame(ui);
  for (const auto& n : out.access)
    if (n.role == AccessRole::Link) link = n.rect;
  ASSERT_GT(link.width(), 0.0f);
  Rect panel = Rect::from_min_size({0, 0}, {600, 200}).shrink(Style::stock().spacing.window_margin);
  EXPECT_NEAR(link.center().x, panel.center().x, 1.0f);
  shell.click(link.center());
  shell.frame(ui);
  EXPECT_EQ(status, "Opened https://example.org/page");
}

}  // namespace
}  // namespace quorvantis::ui
