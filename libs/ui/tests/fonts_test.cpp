// The interface fonts: vertical metrics of real and damaged font files, the
// CJK fallback's choice of fonts with stub sources, the font-size step and
// the fallback plug-in in frames of the null shell.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "quorvantis/ui/cjk_fonts.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/shell.h"
#include "quorvantis/ui/theme_fonts.h"

namespace quorvantis::ui {
namespace {

namespace fs = std::filesystem;
using cjk_fonts::CjkFallback;
using cjk_fonts::Sources;
using cjk_fonts::VerticalMetrics;
using cjk_fonts::vertical_metrics;

const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::vector<std::uint8_t> bytes_of(std::string_view name) { return *theme::embedded_font_bytes(name); }

std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// FreeType's reading of the same metrics, as a second opinion.
std::optional<VerticalMetrics> freetype_metrics(const std::vector<std::uint8_t>& data, long face_index) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return std::nullopt;
  FT_Face face;
  std::optional<VerticalMetrics> out;
  if (!FT_New_Memory_Face(lib, data.data(), static_cast<FT_Long>(data.size()), face_index, &face)) {
    float em = face->units_per_EM;
    out = VerticalMetrics{face->ascender / em, face->descender / em, (face->height - face->ascender + face->descender) / em};
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return out;
}

// The offset of a table in a single font file.
std::size_t table_offset(const std::vector<std::uint8_t>& d, std::string_view tag) {
  std::size_t n = (d[4] << 8) | d[5];
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t rec = 12 + i * 16;
    if (std::string_view(reinterpret_cast<const char*>(&d[rec]), 4) == tag)
      return (std::size_t{d[rec + 8]} << 24) | (std::size_t{d[rec + 9]} << 16) | (std::size_t{d[rec + 10]} << 8) | d[rec + 11];
  }
  return 0;
}

TEST(VerticalMetrics, RealFontsAgreeWithFreeType) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::uint32_t face;
  };
  std::vector<Case> cases = {{"Inter", bytes_of("Inter"), 0}, {"JetBrains Mono", bytes_of("JetBrainsMono"), 0}};
  if (fs::exists(kNotoCjk)) {
    auto noto = read_all(kNotoCjk);
    cases.push_back({"Noto CJK face 0", noto, 0});
    cases.push_back({"Noto CJK face 3", noto, 3});
  }
  for (const auto& c : cases) {
    auto ours = vertical_metrics(c.data, c.face);
    auto ft = freetype_metrics(c.data, c.face);
    ASSERT_TRUE(ours.has_value()) << c.what;
    ASSERT_TRUE(ft.has_value()) << c.what;
    EXPECT_NEAR(ours->ascender, ft->ascender, 1e-6) << c.what;
    EXPECT_NEAR(ours->descender, ft->descender, 1e-6) << c.what;
    EXPECT_GT(ours->ascender, 0.5f) << c.what;
    EXPECT_LT(ours->descender, 0.0f) << c.what;
  }
}

TEST(VerticalMetrics, CutAndDamagedFontsGiveNone) {
  std::vector<std::uint8_t> inter = bytes_of("Inter");
  std::size_t head = table_offset(inter, "head");
  std::size_t hhea = table_offset(inter, "hhea");
  ASSERT_GT(head, 0u);
  ASSERT_GT(hhea, 0u);
  auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(inter.begin(), inter.begin() + static_cast<long>(n)); };
  auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    auto d = inter;
    std::copy(bytes.begin(), bytes.end(), d.begin() + static_cast<long>(at));
    return d;
  };
  std::vector<std::uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::uint32_t face;
  };
  const Case cases[] = {
      {"three bytes", cut(3), 0},
      {"table directory cut", cut(20), 0},
      {"head table cut", cut(head + 10), 0},
      {"hhea table cut", cut(hhea + 6), 0},
      {"units per em 0", with(head + 18, {0, 0}), 0},
      {"no table at all", with(4, {0, 0}), 0},
      {"collection face past its offsets", ttc, 1},
      {"collection face pointing outside", ttc, 0},
  };
  for (const auto& c : cases) EXPECT_FALSE(vertical_metrics(c.data, c.face).has_value()) << c.what;
  // Renaming the hhea table leaves the font without one.
  auto renamed = inter;
  for (std::size_t i = 0; i < (std::size_t{inter[4]} << 8 | inter[5]); ++i) {
    std::size_t rec = 12 + i * 16;
    if (std::string_view(reinterpret_cast<const char*>(&renamed[rec]), 4) == "hhea") renamed[rec] = 'x';
  }
  EXPECT_FALSE(vertical_metrics(renamed, 0).has_value());
}

TEST(VerticalMetrics, OffsetLinesUpAscendersAndIsClamped) {
  VerticalMetrics inter{0.96875f, -0.2421875f, 0.0f};
  EXPECT_FLOAT_EQ(cjk_fonts::vertical_offset(inter, inter), 0.0f);
  // Taller line, same ascender: half of the extra height moves it up.
  VerticalMetrics tall{0.96875f, -0.4421875f, 0.0f};
  EXPECT_NEAR(cjk_fonts::vertical_offset(inter, tall), 0.1f, 1e-6);
  VerticalMetrics far{-0.6f, -2.0f, 0.0f};
  EXPECT_FLOAT_EQ(cjk_fonts::vertical_offset(inter, far), 0.5f);
  VerticalMetrics nan{std::nanf(""), 0.0f, 0.0f};
  EXPECT_FLOAT_EQ(cjk_fonts::vertical_offset(inter, nan), 0.0f);
}

// Stub sources: one file per script in a temporary folder, recording calls.
struct StubFonts {
  fs::path dir = fs::temp_directory_path() / ("qv-cjk-" + std::to_string(::getpid()));
  std::vector<std::uint8_t> asked;
  std::optional<std::string> locale;
  std::vector<cjk::FontFile> last_resort;

  StubFonts() {
    fs::create_directories(dir);
    auto inter = bytes_of("Inter");
    for (int s = 0; s < 4; ++s) write(file(static_cast<std::uint8_t>(s)), inter);
  }
  ~StubFonts() { fs::remove_all(dir); }
  std::string file(std::uint8_t script) const { return (dir / ("script" + std::to_string(script) + ".otf")).string(); }
  static void write(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  Sources sources() {
    Sources s;
    s.locale = [this] { return locale; };
    s.font_files = [this](std::uint8_t script) {
      asked.push_back(script);
      return std::vector<cjk::FontFile>{{file(script), ""}};
    };
    s.last_resort_files = [this] { return last_resort; };
    s.embedded_fonts = cjk_fonts::morvel_embedded;
    return s;
  }
};

TEST(NextFont, ThePreferredScriptComesFromTheCharacterThenTheLocale) {
  struct Case {
    const char* what;
    std::optional<std::string> locale;
    char32_t c;
    std::uint8_t first;
  };
  const Case cases[] = {
      {"kana under a French locale", "fr_FR.UTF-8", U'あ', cjk::kJapanese},
      {"hangul", std::nullopt, U'한', cjk::kKorean},
      {"bopomofo", "ja", U'ㄅ', cjk::kTraditionalChinese},
      {"Han under zh-TW", "zh-TW", U'漢', cjk::kTraditionalChinese},
      {"Han under ja", "ja_JP", U'漢', cjk::kJapanese},
      {"Han under no locale", std::nullopt, U'漢', cjk::kSimplifiedChinese},
  };
  for (const auto& c : cases) {
    StubFonts stub;
    stub.locale = c.locale;
    CjkFallback fb;
    fb.sources = stub.sources();
    auto font = fb.next_font(cjk::classify(c.c));
    ASSERT_TRUE(font.has_value()) << c.what;
    EXPECT_EQ(font->name, "system-cjk-0") << c.what;
    ASSERT_FALSE(stub.asked.empty());
    EXPECT_EQ(stub.asked.front(), c.first) << c.what;
    EXPECT_EQ(fb.registered.front().path, stub.file(c.first)) << c.what;
  }
}

TEST(NextFont, EachScriptAndTheLastResortAreTriedOnce) {
  StubFonts stub;
  stub.last_resort = {{stub.file(0), ""}, {(stub.dir / "resort.otf").string(), ""}};
  StubFonts::write(stub.last_resort[1].path, bytes_of("JetBrainsMono"));
  CjkFallback fb;
  fb.sources = stub.sources();
  std::vector<std::string> names;
  while (auto f = fb.next_font(cjk::classify(U'漢'))) names.push_back(f->name);
  // Four scripts, then the last-resort list (whose first file was loaded already).
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names.back(), "system-cjk-4");
  EXPECT_EQ(fb.registered.back().path, stub.last_resort[1].path);
  EXPECT_TRUE(fb.exhausted());
  EXPECT_FALSE(fb.next_font(cjk::classify(U'あ')).has_value());
}

TEST(NextFont, EmbeddedFontsComeFirstAndOnce) {
  StubFonts stub;
  Sources s = stub.sources();
  auto bytes = theme::embedded_font_bytes("Inter");
  s.embedded_fonts = [&](std::uint8_t script) {
    return std::vector<cjk_fonts::EmbeddedCjkFont>{{"Empty", "x", nullptr}, {"Pan", script == 0 ? "JP" : "CJK", bytes}};
  };
  CjkFallback fb;
  fb.sources = s;
  auto first = fb.next_font(cjk::classify(U'あ'));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(fb.tried_files.front(), "morvel-fonts/Pan JP");
  EXPECT_TRUE(stub.asked.empty());
  EXPECT_EQ(first->bytes, bytes);
}

TEST(LoadFirst, SkipsMissingEmptyOversizedAndTriedFiles) {
  StubFonts stub;
  auto at = [&](const char* name) { return (stub.dir / name).string(); };
  StubFonts::write(at("empty.ttf"), {});
  fs::create_directories(at("folder.ttf"));
  for (auto [name, size] : {std::pair{"limit.ttf", cjk_fonts::kMaxFontFileBytes}, std::pair{"over.ttf", cjk_fonts::kMaxFontFileBytes + 1}}) {
    std::ofstream(at(name)).close();
    fs::resize_file(at(name), size);
  }
  CjkFallback fb;
  auto f = fb.load_first({{at("nothing.ttf"), ""}, {at("empty.ttf"), ""}, {at("folder.ttf"), ""}, {at("over.ttf"), ""}, {at("limit.ttf"), ""}});
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->bytes->size(), cjk_fonts::kMaxFontFileBytes);
  EXPECT_EQ(fb.tried_files, std::vector<std::string>{at("limit.ttf")});
  // A registered file is not loaded again.
  EXPECT_FALSE(fb.load_first({{at("limit.ttf"), ""}}).has_value());
}

TEST(CjkText, ScriptOrderClassesAndLocales) {
  using cjk::ScriptOrder;
  struct OrderCase {
    std::optional<std::string_view> locale;
    ScriptOrder want;
  };
  const ScriptOrder sc{1, 2, 0, 3}, tc{2, 1, 0, 3}, ja{0, 1, 2, 3}, ko{3, 2, 1, 0};
  const OrderCase orders[] = {
      {"ja_JP.UTF-8", ja}, {"KO", ko},           {"zh_TW", tc},          {"zh-Hant-CN", sc}, {"zh-HK", tc},
      {"zh_CN", sc},       {"yue", tc},          {"yue-Hans", sc},       {"zh", sc},         {"fr_FR@euro", sc},
      {std::nullopt, sc},  {"zh_MO.UTF-8", tc},  {"ja:en", ja},
  };
  for (const auto& c : orders) EXPECT_EQ(cjk::script_order(c.locale), c.want) << c.locale.value_or("none");

  struct ClassCase {
    char32_t c;
    std::uint32_t cls;
  };
  const ClassCase classes[] = {{U'A', cjk::kClassNotCjk}, {U'é', cjk::kClassNotCjk}, {U'あ', cjk::kClassKana},
                               {U'ア', cjk::kClassKana},  {U'ｱ', cjk::kClassKana},  {U'한', cjk::kClassHangul},
                               {U'ㄅ', cjk::kClassBopomofo}, {U'漢', cjk::kClassOther}, {U'。', cjk::kClassOther},
                               {U'Ａ', cjk::kClassOther}, {U'\U00020000', cjk::kClassOther}};
  for (const auto& c : classes) {
    std::uint32_t got = cjk::classify(c.c);
    EXPECT_EQ(got & 0xff, c.cls) << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(got >> 8, static_cast<std::uint32_t>(c.c) >> 8);
  }

  const std::array<std::optional<std::string_view>, 4> env = {std::nullopt, " C.UTF-8 ", "POSIX", " de_DE.UTF-8 "};
  EXPECT_EQ(cjk::ui_locale::pick_locale(std::nullopt, env), "de_DE.UTF-8");
  EXPECT_EQ(cjk::ui_locale::pick_locale("ko", env), "ko");
  const std::array<std::optional<std::string_view>, 2> none = {"C", ""};
  EXPECT_EQ(cjk::ui_locale::pick_locale("  ", none), std::nullopt);
}

TEST(CjkText, FaceIndexOfACollectionFamily) {
  if (!fs::exists(kNotoCjk)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  auto noto = read_all(kNotoCjk);
  std::uint32_t kr = cjk::face_index_for_family(noto, "Noto Sans CJK KR");
  std::uint32_t jp = cjk::face_index_for_family(noto, "Noto Sans CJK JP");
  EXPECT_NE(kr, jp);
  // FreeType names the same faces.
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  for (auto [index, family] : {std::pair{kr, "Noto Sans CJK KR"}, std::pair{jp, "Noto Sans CJK JP"}}) {
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, noto.data(), static_cast<FT_Long>(noto.size()), index, &face), 0);
    EXPECT_STREQ(face->family_name, family);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  EXPECT_EQ(cjk::face_index_for_family(noto, "No Such Family"), 0u);
  EXPECT_EQ(cjk::face_index_for_family(noto, ""), 0u);
  EXPECT_EQ(cjk::face_index_for_family(bytes_of("Inter"), "Inter"), 0u);
}

// --- frames

Sources no_fonts() {
  Sources s;
  s.locale = [] { return std::nullopt; };
  s.font_files = [](std::uint8_t) { return std::vector<cjk::FontFile>{}; };
  s.last_resort_files = [] { return std::vector<cjk::FontFile>{}; };
  s.embedded_fonts = cjk_fonts::morvel_embedded;
  return s;
}

float scale_of(Context& ctx, const std::string& name) { return ctx.font_definitions().font_data.at(name).tweak.scale; }

TEST(FontSize, NoStepMeansFactorOneAndAQuietHook) {
  NullShell shell;
  theme::install_fonts_with(shell.ctx(), no_fonts());
  const auto& defs = shell.ctx().font_definitions();
  EXPECT_EQ(defs.families.at(FontFamily::proportional()).front(), "Inter");
  EXPECT_EQ(defs.families.at(FontFamily::monospace()).front(), "JetBrainsMono");
  std::vector<std::string> medium = {"Inter-Medium"};
  for (const auto& n : defs.families.at(FontFamily::proportional())) medium.push_back(n);
  EXPECT_EQ(defs.families.at(theme::medium_family()), medium);
  for (const auto& [name, data] : defs.font_data) EXPECT_EQ(data.tweak.scale, 1.0f) << name;
  shell.frame([](Context&) {});
  shell.frame([](Context&) {});
  FrameOutput out = shell.frame([](Context&) {});
  EXPECT_EQ(out.repaint_delay, kNoRepaint);
  EXPECT_EQ(shell.ctx().plugin<theme::UiFontSizePlugin>()->step(), 1);
}

TEST(FontSize, StepChangesRescaleAfterTheFrameWithoutDrift) {
  NullShell shell;
  Context& ctx = shell.ctx();
  theme::install_fonts_with(ctx, no_fonts());
  shell.frame([](Context&) {});
  shell.frame([](Context&) {});
  auto builds = ctx.atlas_builds();
  FrameOutput out = shell.frame([](Context& c) { theme::set_ui_font_size(c, 3); });
  EXPECT_EQ(out.repaint_delay, 0.0);
  EXPECT_FLOAT_EQ(scale_of(ctx, "Inter"), 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(scale_of(ctx, "JetBrainsMono"), 4.0f / 3.0f);
  shell.frame([](Context&) {});
  EXPECT_EQ(ctx.atlas_builds(), builds + 1);  // one rebuild, between the frames
  for (int i = 0; i < 40; ++i) {
    shell.frame([i](Context& c) { theme::set_ui_font_size(c, static_cast<std::uint8_t>(i % 4)); });
  }
  shell.frame([](Context& c) { theme::set_ui_font_size(c, 1); });
  for (const auto& [name, data] : ctx.font_definitions().font_data) EXPECT_EQ(data.tweak.scale, 1.0f) << name;
}

TEST(FontSize, AFreshInstallOnlyRepaintsAndTheNextFrameRescales) {
  NullShell shell;
  Context& ctx = shell.ctx();
  theme::install_fonts_with(ctx, no_fonts());
  shell.frame([](Context&) {});
  shell.frame([&](Context& c) {
    theme::set_ui_font_size(c, 0);
    theme::install_fonts_with(c, no_fonts());  // installed at step 0 already
    theme::set_ui_font_size(c, 2);
  });
  EXPECT_FLOAT_EQ(scale_of(ctx, "Inter"), 5.0f / 6.0f);
  EXPECT_EQ(ctx.plugin_count(), 2u);  // one of each plug-in, not two
  shell.frame([](Context&) {});
  EXPECT_FLOAT_EQ(scale_of(ctx, "Inter"), 7.0f / 6.0f);
}

TEST(FontSize, WithoutTheInterfaceFontsTheHookOnlyAsksAgain) {
  NullShell shell;
  Context& ctx = shell.ctx();
  theme::install_fonts_with(ctx, no_fonts());
  shell.frame([](Context&) {});
  ctx.set_fonts(FontDefinitions::stock());
  shell.frame([](Context&) {});
  for (int i = 0; i < 3; ++i) {
    FrameOutput out = shell.frame([](Context& c) { theme::set_ui_font_size(c, 3); });
    EXPECT_EQ(out.repaint_delay, 0.0);
    EXPECT_EQ(ctx.plugin<theme::UiFontSizePlugin>()->step(), 1);
  }
}

TEST(FontSize, AFontAddedByOtherCodeTakesItsBaseFromTheStepLastApplied) {
  NullShell shell;
  Context& ctx = shell.ctx();
  theme::set_ui_font_size(ctx, 2);
  theme::install_fonts_with(ctx, no_fonts());
  shell.frame([](Context&) {});
  FontInsert extra{"Extra", FontData::from_bytes(theme::embedded_font_bytes("Inter")),
                   {{FontFamily::proportional(), FontPriority::Lowest}}};
  extra.data.tweak.scale = 7.0f / 3.0f;  // twice its base at step 2
  ctx.add_font(extra);
  shell.frame([](Context& c) { theme::set_ui_font_size(c, 3); });
  EXPECT_FLOAT_EQ(scale_of(ctx, "Extra"), 2.0f * 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(scale_of(ctx, "Inter"), 4.0f / 3.0f);
}

TEST(CjkPlugin, AddsOneFontPerFrameForCharactersTheFontsLack) {
  if (!fs::exists(kNotoCjk)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  NullShell shell;
  Context& ctx = shell.ctx();
  std::vector<std::uint8_t> asked;
  Sources s = no_fonts();
  s.font_files = [&](std::uint8_t script) {
    asked.push_back(script);
    static const char* families[4] = {"Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK KR"};
    return std::vector<cjk::FontFile>{{kNotoCjk, families[script]}, {"/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", families[script]}};
  };
  theme::install_fonts_with(ctx, s);
  auto text_frame = [&](std::string text) {
    return shell.frame([&](Context& c) { central_panel(c, [&](Region& r) { r.label(text); }); });
  };
  auto fallback_fonts = [&] {
    std::vector<std::string> out;
    for (const auto& [name, _] : ctx.font_definitions().font_data)
      if (name.starts_with("system-cjk-")) out.push_back(name);
    return out;
  };
  text_frame("plain ASCII");  // the first frame after installing only repaints
  text_frame("plain ASCII");
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(fallback_fonts().empty());

  // Kana first in painting order, then hangul: the kana's font comes first.
  text_frame("かな and 한글");
  EXPECT_EQ(asked, std::vector<std::uint8_t>{cjk::kJapanese});
  ASSERT_EQ(fallback_fonts(), std::vector<std::string>{"system-cjk-0"});
  const FontData& jp = ctx.font_definitions().font_data.at("system-cjk-0");
  EXPECT_EQ(jp.index, cjk::face_index_for_family(read_all(kNotoCjk), "Noto Sans CJK JP"));
  EXPECT_LE(std::abs(jp.tweak.y_offset_factor), 0.5f);
  for (const auto& [family, names] : ctx.font_definitions().families) EXPECT_EQ(names.back(), "system-cjk-0");

  // The collection covers hangul too: nothing more is needed.
  text_frame("かな and 한글");
  text_frame("かな and 한글");
  EXPECT_EQ(fallback_fonts().size(), 1u);
  EXPECT_TRUE(ctx.has_glyph(FontFamily::proportional(), U'한'));

  // Reinstalling the fonts drops the fallback and numbers from 0 again.
  theme::install_fonts_with(ctx, s);
  text_frame("한글");
  EXPECT_TRUE(fallback_fonts().empty());
  text_frame("한글");
  EXPECT_EQ(fallback_fonts(), std::vector<std::string>{"system-cjk-0"});
  EXPECT_EQ(asked.back(), cjk::kKorean);
}

TEST(CjkPlugin, StopsOnceEverySourceIsExhausted) {
  NullShell shell;
  Context& ctx = shell.ctx();
  int lists = 0;
  Sources s = no_fonts();
  s.font_files = [&](std::uint8_t) {
    ++lists;
    return std::vector<cjk::FontFile>{};
  };
  theme::install_fonts_with(ctx, s);
  auto frame = [&] { return shell.frame([](Context& c) { central_panel(c, [](Region& r) { r.label("漢字"); }); }); };
  frame();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(lists, 4);
  EXPECT_TRUE(ctx.plugin<cjk_fonts::CjkFontPlugin>()->state.exhausted());
  FrameOutput out = frame();
  EXPECT_EQ(lists, 4);
  EXPECT_EQ(out.repaint_delay, kNoRepaint);
}

TEST(CjkPlugin, CollectTakesCjkCharactersOnceFromNestedShapes) {
  NullShell shell;
  std::vector<char32_t> list;
  shell.frame([&](Context& ctx) {
    auto g = ctx.layout("漢a漢あ", FontId::proportional(12), kWhite);
    auto ascii = ctx.layout("only ascii", FontId::proportional(12), kWhite);
    ShapeList nested{{TextShape{{}, ascii, {}, {}}, ShapeList{{TextShape{{}, g, {}, {}}}}, CircleShape{}}};
    cjk_fonts::missing_char::collect(nested, list);
  });
  EXPECT_EQ(list, (std::vector<char32_t>{U'漢', U'あ'}));
  std::string many;
  for (char32_t c = 0x4e00; c < 0x4e00 + 300; ++c) {
    many += static_cast<char>(0xe0 | (c >> 12));
    many += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    many += static_cast<char>(0x80 | (c & 0x3f));
  }
  list.clear();
  shell.frame([&](Context& ctx) {
    cjk_fonts::missing_char::collect(TextShape{{}, ctx.layout(many, FontId::proportional(12), kWhite), {}, {}}, list);
  });
  EXPECT_EQ(list.size(), cjk_fonts::missing_char::kMaxCollected);
}

}  // namespace
}  // namespace quorvantis::ui
