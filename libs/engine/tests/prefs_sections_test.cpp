#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>

#include "quorvantis/engine/preferences.h"

namespace quorvantis::engine::prefs {
namespace {

using nlohmann::json;

TEST(PrefsPerformance, BackendNamesParseExactly) {
  for (std::size_t i = 0; i < kGpuBackendNames.size(); ++i)
    EXPECT_EQ(parse_gpu_backend(kGpuBackendNames[i]), static_cast<GpuBackend>(i)) << kGpuBackendNames[i];
  for (const char* text : {"Metal", " metal", "metal ", "", "Vulkan", "Cpu", "dx"})
    EXPECT_EQ(parse_gpu_backend(text), std::nullopt) << text;
  EXPECT_EQ(diagnostic_name(GpuBackend::Dx12), "Dx12");
  EXPECT_EQ(diagnostic_name(GpuBackend::Gl), "Gl");
}

TEST(PrefsPerformance, EffectiveRenderingModeNeverFails) {
  struct Case {
    const char* file;
    RenderingMode mode;
  };
  const Case cases[] = {
      {R"({})", RenderingMode::Auto},
      {R"([])", RenderingMode::Auto},
      {R"({"performance":5})", RenderingMode::Auto},
      {R"({"performance":{}})", RenderingMode::Auto},
      {R"({"performance":{"useGpu":false}})", RenderingMode::Cpu},
      {R"({"performance":{"useGpu":false,"renderingMode":null}})", RenderingMode::Cpu},
      {R"({"performance":{"gpuBackend":"cpu","useGpu":true}})", RenderingMode::Cpu},
      {R"({"performance":{"gpuBackend":"Cpu","useGpu":"no"}})", RenderingMode::Auto},
      {R"({"performance":{"renderingMode":"gpu","useGpu":false}})", RenderingMode::Gpu},
      {R"({"performance":{"renderingMode":"auto","gpuBackend":"cpu"}})", RenderingMode::Auto},
      {R"({"performance":{"renderingMode":"cpu"}})", RenderingMode::Cpu},
      {R"({"performance":{"renderingMode":"fast"}})", RenderingMode::Auto},
      {R"({"performance":{"renderingMode":"fast","useGpu":false}})", RenderingMode::Cpu},
      {R"({"performance":{"renderingMode":{"gpu":null},"gpuBackend":"cpu"}})", RenderingMode::Cpu},
  };
  for (const Case& c : cases) EXPECT_EQ(effective_rendering_mode(json::parse(c.file)), c.mode) << c.file;
}

TEST(PrefsPlugIns, FolderToLoad) {
  struct Case {
    bool use;
    const char* folder;
    std::optional<std::string> last;
    std::optional<std::string> load;
  };
  const Case cases[] = {
      {false, "/p", std::nullopt, std::nullopt},
      {true, "", std::nullopt, std::nullopt},
      {true, " \t ", std::nullopt, std::nullopt},
      {true, "  /plug ins \n", std::nullopt, "/plug ins"},
      {true, " /p ", "/p", std::nullopt},
      {true, "/q", "/p", "/q"},
  };
  for (const Case& c : cases) {
    PlugIns p;
    p.use_additional_plugins_folder = c.use;
    p.additional_plugins_folder = c.folder;
    EXPECT_EQ(plugins_folder_to_load(p, c.last), c.load) << c.folder;
  }
}

TEST(PrefsUnits, LengthsBecomePixels) {
  const LengthBasis basis{300.0, 72.0, 2000.0};
  struct Case {
    double length;
    Unit unit;
    LengthBasis basis;
    double pixels;
  };
  const Case cases[] = {
      {12.5, Unit::Pixels, basis, 12.5},
      {2.0, Unit::Inches, basis, 600.0},
      {2.54, Unit::Cm, basis, 300.0},
      {25.4, Unit::Mm, basis, 300.0},
      {72.0, Unit::Points, basis, 300.0},
      {72.27, Unit::Points, {300.0, points_per_inch(PointSize::Traditional), 0.0}, 300.0},
      {6.0, Unit::Picas, basis, 300.0},
      {1.0, Unit::Picas, {72.0, 72.0, 0.0}, 12.0},
      {50.0, Unit::Percent, basis, 1000.0},
      {1.0, Unit::Inches, {0.25, 72.0, 0.0}, 1.0},  // resolution below 1 counts as 1
  };
  for (const Case& c : cases)
    EXPECT_NEAR(to_pixels(c.length, c.unit, c.basis), c.pixels, 1e-9) << static_cast<int>(c.unit);
  EXPECT_EQ(points_per_inch(PointSize::PostScript), 72.0);
}

TEST(PrefsCursors, BrushOutlineRadius) {
  EXPECT_EQ(brush_outline_radius(PaintingCursor::NormalTip, 100, 0, 1), 25.0);
  EXPECT_EQ(brush_outline_radius(PaintingCursor::NormalTip, 100, 1, 1), 50.0);
  EXPECT_EQ(brush_outline_radius(PaintingCursor::FullSizeTip, 100, 0, 1), 50.0);
  EXPECT_EQ(brush_outline_radius(PaintingCursor::NormalTip, 100, 7, 0.5), 25.0);  // hardness within 0 to 1
  EXPECT_EQ(brush_outline_radius(PaintingCursor::NormalTip, 100, std::nan(""), 1), 25.0);
  EXPECT_EQ(brush_outline_radius(PaintingCursor::FullSizeTip, 1, 0, 0.1), 1.0);  // at least one screen pixel
  EXPECT_EQ(brush_outline_radius(PaintingCursor::Standard, 100, 0, 1), std::nullopt);
  EXPECT_EQ(brush_outline_radius(PaintingCursor::Precise, 100, 0, 1), std::nullopt);
}

TEST(PrefsEnumerations, MeaningsOfTheVariants) {
  EXPECT_EQ(resample_method(Interpolation::BicubicAutomatic), "bicubic");
  EXPECT_EQ(resample_method(Interpolation::NearestNeighbor), "nearest");
  EXPECT_EQ(resample_method(Interpolation::BicubicSmoother), "bicubic");
  EXPECT_EQ(resample_method(Interpolation::BicubicSharper), "lanczos");
  EXPECT_EQ(resample_method(Interpolation::PreserveDetails), "preserveDetails");
  EXPECT_EQ(ui_scale_factor(UiScale::Auto), std::nullopt);
  EXPECT_EQ(ui_scale_factor(UiScale::Percent75), 0.75f);
  EXPECT_EQ(ui_scale_factor(UiScale::Percent250), 2.5f);
  EXPECT_EQ(shown_name(QuickExportFormat::Webp), "WebP");
  EXPECT_EQ(to_json_value(QuickExportFormat::Png), json("png"));
  EXPECT_EQ(to_json_value(ExportMetadata::Copyright), json("copyright"));
}

TEST(PrefsCustomization, SerializeIntoJsonValues) {
  EXPECT_EQ(MenuCustomization{}.serialize().dump(), R"({"colors":{},"hidden":[]})");
  EXPECT_EQ(ToolbarCustomization{}.serialize().dump(), R"({"hidden":[],"order":[]})");
  MenuCustomization m{{"edit.menus", "edit.menus"}, {{"edit.toolbar", "red"}, {"edit.menus", "blue"}}};
  EXPECT_EQ(m.serialize().dump(),
            R"({"colors":{"edit.menus":"blue","edit.toolbar":"red"},"hidden":["edit.menus","edit.menus"]})");
}

}  // namespace
}  // namespace quorvantis::engine::prefs
