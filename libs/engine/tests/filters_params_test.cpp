// The filter parameter readers: lenient reading, clamps, exact choice
// words, list items with their single-item fall-backs.

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/engine/filters.h"

namespace qv_engine {
namespace filters_params_test {

namespace af = algo::filters;
namespace pe = algo::params_ext;

// The FilterParams of a command as its JSON form, for compact expectations.
json read(std::string_view id, const json& params) {
  auto p = filters::params_for(id, params);
  return p ? p->serialize() : json(nullptr);
}

template <class T>
T read_as(std::string_view id, const json& params) {
  auto p = filters::params_for(id, params);
  EXPECT_TRUE(p) << id;
  const T* v = p ? std::get_if<T>(&p->filter) : nullptr;
  EXPECT_NE(v, nullptr) << id;
  return v ? *v : T{};
}

struct FieldCase {
  const char* id;
  json params;
  const char* field;
  json expected;
};

TEST(FilterParams, BasicReaderTable) {
  const FieldCase cases[] = {
      {"filter.blur.blur", {{"radius", 50}}, "radius", 0.6f},
      {"filter.blur.gaussianBlur", nullptr, "radius", 1.0},
      {"filter.blur.gaussianBlur", json::array({5}), "radius", 1.0},
      {"filter.blur.gaussianBlur", {{"radius", "5"}}, "radius", 1.0},
      {"filter.blur.gaussianBlur", {{"radius", 0}}, "radius", 0.1f},
      {"filter.blur.gaussianBlur", {{"radius", 5000}}, "radius", 1000.0},
      {"filter.other.offset", {{"horizontal", 2.5}}, "horizontal", 3},
      {"filter.other.offset", {{"horizontal", -2.5}}, "horizontal", -3},
      {"filter.other.offset", {{"horizontal", 1e12}}, "horizontal", 2147483647},
      {"filter.other.offset", {{"undefinedAreas", "transparent"}}, "undefined", "transparent"},
      {"filter.distort.wave", {{"generators", 0}}, "generators", 1},
      {"filter.distort.wave", {{"type", "Square"}}, "waveType", "sine"},
      {"filter.distort.wave", {{"undefinedAreas", "transparent"}}, "undefined", "transparent"},
      {"filter.distort.wave", {{"wavelengthMin", 900}, {"wavelengthMax", 5}}, "wavelengthMin", 900.0},
      {"filter.noise.addNoise", {{"monochromatic", 1}}, "monochromatic", false},
      {"filter.noise.addNoise", {{"seed", -1}}, "seed", 4294967295u},
      {"filter.noise.addNoise", {{"seed", 5e9}}, "seed", 2147483647u},
      {"filter.distort.ripple", {{"size", 3}}, "size", "medium"},
      {"filter.blur.radialBlur", {{"centerX", 7}, {"method", "zoom"}}, "centerX", 7.0},
      {"filter.blur.radialBlur", {{"quality", "Best"}}, "quality", "good"},
      {"filter.stylize.emboss", {{"angle", 900}}, "angle", 900.0},
      {"filter.other.minimum", {{"preserve", "roundness"}}, "preserve", "roundness"},
      {"filter.other.maximum", {{"preserve", "Roundness"}}, "preserve", "squareness"},
      {"filter.noise.despeckle", nullptr, "threshold", 12.0},
      {"filter.sharpen.sharpenEdges", nullptr, "threshold", 6.0},
  };
  for (const FieldCase& c : cases) {
    const json r = read(c.id, c.params);
    ASSERT_TRUE(r.is_object()) << c.id;
    EXPECT_EQ(r[c.field], json(c.expected)) << c.id << " " << c.params.dump();
  }
  EXPECT_EQ(read("filter.unknown.thing", json::object()), json(nullptr));
  EXPECT_EQ(read("filter.Blur.gaussianBlur", json::object()), json(nullptr));
  EXPECT_EQ(filters::preset("filter.sharpen.sharpenMore")->first, "Sharpen More");
  EXPECT_FALSE(filters::preset("filter.blur.gaussianBlur"));
}

TEST(FilterParams, ExtendedReaderTable) {
  const FieldCase cases[] = {
      {"filter.pixelate.colorHalftone", nullptr, "angles", json::array({108.0, 162.0, 90.0, 45.0})},
      {"filter.pixelate.colorHalftone", {{"maxRadius", 200}}, "maxRadius", 127.0},
      {"filter.pixelate.colorHalftone", {{"maxRadius", 2}}, "maxRadius", 4.0},
      {"filter.pixelate.colorHalftone", {{"channel1", 720}}, "angles", json::array({720.0, 162.0, 90.0, 45.0})},
      {"filter.pixelate.crystallize", {{"cellSize", 1}}, "cellSize", 3.0},
      {"filter.pixelate.pointillize", {{"cellSize", 1000}}, "cellSize", 300.0},
      {"filter.pixelate.mezzotint", {{"type", "FineDots"}}, "kind", "fineDots"},
      {"filter.pixelate.mezzotint", {{"type", "longStrokes"}}, "kind", "longStrokes"},
      {"filter.stylize.extrude", {{"depthMode", "random"}}, "levelBased", false},
      {"filter.stylize.extrude", {{"depthMode", "levelBased"}}, "levelBased", true},
      {"filter.stylize.extrude", {{"solidFrontFaces", "true"}}, "solidFront", false},
      {"filter.stylize.oilPaint", nullptr, "lighting", true},
      {"filter.stylize.oilPaint", {{"lighting", false}}, "lighting", false},
      {"filter.stylize.oilPaint", {{"lighting", 0}}, "lighting", true},
      {"filter.stylize.tiles", {{"count", 0}}, "count", 1},
      {"filter.stylize.tiles", {{"count", 150}}, "count", 99},
      {"filter.stylize.tiles", {{"count", 2.5}}, "count", 3},
      {"filter.stylize.tiles", {{"count", -4}}, "count", 1},
      {"filter.stylize.tiles", {{"fill", "Inverse"}}, "fill", "background"},
      {"filter.stylize.wind", {{"direction", "fromleft"}}, "fromRight", true},
      {"filter.stylize.wind", {{"direction", "fromLeft"}}, "fromRight", false},
      {"filter.stylize.traceContour", {{"edge", "upper"}}, "upper", true},
      {"filter.distort.displace", nullptr, "undefined", "repeat"},
      {"filter.distort.displace", {{"undefinedAreas", "mirror"}}, "undefined", "wrap"},
      {"filter.distort.displace", {{"fit", "Tile"}}, "stretch", true},
      {"filter.distort.displace", {{"fit", "tile"}}, "stretch", false},
      {"filter.distort.displace", {{"horizontal", -5000}}, "horizontal", -999.0},
      {"filter.distort.shear", {{"amount", 50}}, "points", json::array({{0.0, 0.0}, {0.5, 0.5}, {1.0, 0.0}})},
      {"filter.distort.shear", {{"amount", 300}, {"points", json::array()}}, "points",
       json::array({{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}})},
      {"filter.distort.shear", {{"points", json::array({{0.5, 0.25}, {0.5}, "x", {1, 2, 3}})}}, "points",
       json::array({{0.5, 0.25}})},
      {"filter.distort.shear", {{"undefinedAreas", "transparent"}}, "undefined", "transparent"},
      {"filter.distort.zigZag", {{"style", 3}}, "style", "pondRipples"},
      {"filter.distort.zigZag", {{"ridges", 25}}, "ridges", 20.0},
      {"filter.render.fibers", {{"variance", 0}}, "variance", 1.0},
      {"filter.render.fibers", {{"foreground", {1, 0, 0}}}, "foreground", json::array({1.0, 0.0, 0.0, 1.0})},
      {"filter.render.fibers", {{"foreground", "#FF8000"}}, "foreground", json::array({1.0, 128.0f / 255.0f, 0.0, 1.0})},
      {"filter.render.fibers", {{"foreground", "#FF80zz"}}, "foreground", json::array({1.0, 128.0f / 255.0f, 0.0, 1.0})},
      {"filter.render.fibers", {{"foreground", "#FF8000FF"}}, "foreground", json::array({0.0, 0.0, 0.0, 1.0})},
      {"filter.render.fibers", {{"foreground", "FF8000"}}, "foreground", json::array({0.0, 0.0, 0.0, 1.0})},
      {"filter.render.fibers", {{"background", {255, 0, 0}}}, "background", json::array({255.0, 0.0, 0.0, 1.0})},
      {"filter.render.lensFlare", {{"centerX", 2}}, "centerX", 1.5},
      {"filter.render.lensFlare", {{"centerX", -1}}, "centerX", -0.5},
      {"filter.render.lensFlare", {{"lens", "Prime35"}}, "lens", "zoom"},
      {"filter.render.relight", {{"softness", 0}}, "softness", 1.0},
      {"filter.render.relight", {{"elevation", -10}}, "elevation", 0.0},
      {"filter.noise.reduceNoise", {{"strength", 12}}, "strength", 10.0},
      {"filter.noise.reduceNoise", {{"removeJpegArtifact", "true"}}, "removeJpegArtifact", false},
      {"filter.blur.smartBlur", {{"quality", "best"}}, "quality", "high"},
      {"filter.blur.smartBlur", {{"radius", 0}}, "radius", 0.1f},
      {"filter.blur.lensBlur", nullptr, "blades", 6},
      {"filter.blur.lensBlur", {{"shape", "Triangle"}}, "blades", 6},
      {"filter.blur.lensBlur", {{"shape", "triangle"}}, "blades", 3},
      {"filter.blur.lensBlur", {{"rotation", 400}}, "rotation", 400.0},
      {"filter.blur.lensBlur", {{"threshold", 300}}, "threshold", 255.0},
      {"filter.blur.shapeBlur", {{"radius", 1}}, "radius", 5.0},
      {"filter.blur.shapeBlur", {{"radius", 2000}}, "radius", 1000.0},
      {"filter.blurGallery.tiltShift", {{"transition", 0}}, "transition", 0.001f},
      {"filter.blurGallery.tiltShift", {{"focus", 3}}, "focus", 2.0},
      {"filter.blurGallery.tiltShift", {{"centerX", 1.4}}, "centerX", 1.4f},
      {"filter.other.custom", {{"kernel", {5000, "x"}}}, "kernel", json::array({999.0, 0.0})},
      {"filter.other.custom", {{"kernel", {1, 2, 3}}}, "kernel", json::array({1.0, 2.0, 3.0})},
      {"filter.other.custom", {{"scale", 0}}, "scale", 1.0},
      {"filter.other.custom", {{"offset", -20000}}, "offset", -9999.0},
      {"filter.other.hsbHsl", nullptr, "output", "hsb"},
      {"filter.other.hsbHsl", {{"rowOrder", "hsv"}}, "output", "rgb"},
      {"filter.other.hsbHsl", {{"inputMode", "HSL"}}, "input", "rgb"},
      {"filter.other.colorToAlpha", {{"color", {2, -1, 0.5, 0.3}}}, "color", json::array({1.0, 0.0, 0.5, 1.0})},
      {"filter.other.colorToAlpha", nullptr, "opacityThreshold", 1.0},
      {"filter.other.colorToAlpha", {{"transparencyThreshold", 5}}, "transparencyThreshold", 1.0},
      {"filter.video.deInterlace", nullptr, "interpolate", true},
      {"filter.video.deInterlace", {{"createBy", "Duplication"}}, "interpolate", true},
      {"filter.video.deInterlace", {{"eliminate", "evenFields"}}, "eliminateEven", true},
  };
  for (const FieldCase& c : cases) {
    const json r = read(c.id, c.params);
    ASSERT_TRUE(r.is_object()) << c.id;
    EXPECT_EQ(r[c.field], json(c.expected)) << c.id << " " << c.params.dump();
  }
  // Seeds: the low 32 bits of the rounded whole number; a text is no seed.
  const std::pair<json, std::uint32_t> seeds[] = {{-1, 4294967295u}, {2.5, 3u}, {-2.5, 4294967293u}, {"7", 0u},
                                                  {4294967296.0, 0u}};
  for (const auto& [v, want] : seeds)
    EXPECT_EQ(read_as<af::Crystallize>("filter.pixelate.crystallize", {{"seed", v}}).seed, want) << v.dump();
  EXPECT_EQ(read_as<af::Custom>("filter.other.custom", json()).kernel.size(), 25u);
  EXPECT_EQ(read_as<af::Custom>("filter.other.custom", json()).kernel[12], 1.0f);
  json thirty = json::array();
  for (int k = 0; k < 30; ++k) thirty.push_back(k);
  EXPECT_EQ(read_as<af::Custom>("filter.other.custom", {{"kernel", thirty}}).kernel.size(), 25u);
  EXPECT_EQ(read("filter.gallery.cutout", json::object()), json(nullptr));
}

TEST(FilterParams, ListItemsAndFallBacks) {
  // Iris pins: object and array forms, rejected items skipped.
  auto iris = read_as<af::IrisBlur>("filter.blurGallery.irisBlur", {{"pins", json::array()}, {"feather", 1}, {"radiusX", 0}});
  ASSERT_EQ(iris.pins.size(), 1u);
  EXPECT_EQ(iris.pins[0].feather, 0.99f);
  EXPECT_EQ(iris.pins[0].radiusX, 0.001f);
  EXPECT_EQ(iris.pins[0].radiusY, 0.25f);
  iris = read_as<af::IrisBlur>("filter.blurGallery.irisBlur", {{"pins", {{{"x", 0.2}}}}});
  ASSERT_EQ(iris.pins.size(), 1u);
  EXPECT_EQ(iris.pins[0], (pe::IrisPin{0.2f, 0.5f, 0.35f, 0.25f, 0.0f, 0.0f, 0.5f, 15.0f}));
  iris = read_as<af::IrisBlur>("filter.blurGallery.irisBlur",
                               {{"pins", json::array({1, "a", {{"x", 0.3}}, {{"label", "kept"}, {"y", 0.1}}})}});
  ASSERT_EQ(iris.pins.size(), 2u);
  EXPECT_EQ(iris.pins[1].y, 0.1f);
  iris = read_as<af::IrisBlur>("filter.blurGallery.irisBlur", {{"pins", {{{"x", "0.3"}}}}, {"centerX", 0.7}});
  ASSERT_EQ(iris.pins.size(), 1u);
  EXPECT_EQ(iris.pins[0].x, 0.7f);  // the fall-back from the top-level keys

  auto spin = read_as<af::SpinBlur>("filter.blurGallery.spinBlur", {{"pins", {{0.1, 0.2}}}});
  ASSERT_EQ(spin.pins.size(), 1u);
  EXPECT_EQ(spin.pins[0], (pe::SpinPin{0.1f, 0.2f, 0.3f, 0.3f, 0.0f, 15.0f}));
  spin = read_as<af::SpinBlur>("filter.blurGallery.spinBlur", {{"pins", {{{"angle", 500}, {"blurAngle", -20}}}}});
  EXPECT_EQ(spin.pins[0].angle, 360.0f);
  EXPECT_EQ(spin.pins[0].blurAngle, 0.0f);

  // A field pin of four numbers is longer than the record: skipped.
  auto field = read_as<af::FieldBlur>("filter.blurGallery.fieldBlur", {{"pins", {{0.1, 0.2, 3, 4}}}, {"blur", 900}});
  ASSERT_EQ(field.pins.size(), 1u);
  EXPECT_EQ(field.pins[0], (pe::FieldPin{0.5f, 0.5f, 500.0f}));

  auto lights = read_as<af::LightingEffects>("filter.render.lightingEffects",
                                             {{"lights", json::array({{{"kind", "Point"}}, {{"kind", {{"point", nullptr}}}},
                                                                      {{"color", {1, 0, 0, 1}}}, {{"color", "#ff0000"}}})}});
  ASSERT_EQ(lights.lights.size(), 1u);
  EXPECT_EQ(lights.lights[0].kind, pe::LightKind::Point);
  EXPECT_EQ(lights.lights[0].x, 0.25f);
  lights = read_as<af::LightingEffects>("filter.render.lightingEffects", {{"cone", 0}, {"lightZ", 20}});
  ASSERT_EQ(lights.lights.size(), 1u);
  EXPECT_EQ(lights.lights[0].cone, 1.0f);
  EXPECT_EQ(lights.lights[0].z, 10.0f);
  EXPECT_EQ(lights.lights[0].targetY, 0.55f);
  EXPECT_TRUE(lights.whiteIsHigh);
  EXPECT_EQ(read_as<af::LightingEffects>("filter.render.lightingEffects", {{"cone", 120}}).lights[0].cone, 89.0f);

  auto paths = read_as<af::PathBlur>("filter.blurGallery.pathBlur", {{"paths", {json::object()}}});
  ASSERT_EQ(paths.paths.size(), 1u);
  EXPECT_EQ(paths.paths[0].points, (std::vector<pe::Point2>{{0.2f, 0.5f}, {0.8f, 0.5f}}));
  paths = read_as<af::PathBlur>("filter.blurGallery.pathBlur", {{"paths", {{{"points", json::array()}, {"speed", 900}}}}});
  ASSERT_EQ(paths.paths.size(), 1u);
  EXPECT_TRUE(paths.paths[0].points.empty());
  EXPECT_EQ(paths.paths[0].speed, 500.0f);
  paths = read_as<af::PathBlur>("filter.blurGallery.pathBlur",
                                {{"paths", {{{"points", {{0, 0}, {1}}}}}}, {"startX", 0.1}, {"speed", 20}});
  ASSERT_EQ(paths.paths.size(), 1u);  // the malformed path is dropped: the fall-back path
  EXPECT_EQ(paths.paths[0].points[0][0], 0.1f);
  EXPECT_EQ(paths.paths[0].speed, 20.0f);
}

}  // namespace filters_params_test
}  // namespace qv_engine
