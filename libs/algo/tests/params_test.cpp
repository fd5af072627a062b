#include "quorvantis/algo/params.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "quorvantis/base/json.h"

namespace quorvantis::algo {
namespace {

namespace f = filters;
using params_ext::BlurPath;
using params_ext::FieldPin;
using params_ext::Light;
using params_ext::LightKind;
using Json = nlohmann::json;

TEST(FilterParams, VariantsWithoutFieldsWriteTheTagAlone) {
  const FilterParams cases[] = {f::FindEdges{}, f::Solarize{}, f::Invert{},    f::Desaturate{},
                                f::Facet{},     f::Fragment{}, f::NtscColors{}};
  for (const FilterParams& p : cases) {
    const Json j = p.serialize();
    EXPECT_EQ(j, Json({{"filter", std::string(std::visit([](auto& v) { return v.tag; }, p.filter))}})) << j.dump();
  }
  EXPECT_EQ(FilterParams(f::FindEdges{}).serialize().dump(), R"({"filter":"findEdges"})");
}

TEST(FilterParams, JsonForm) {
  struct Case {
    FilterParams params;
    const char* text;
  };
  const Case cases[] = {
      {f::HsbHsl{params_ext::HsbModel::Hsb, params_ext::HsbModel::Rgb},
       R"({"filter":"hsbHsl","input":"hsb","output":"rgb"})"},
      // Keys print in byte order; single precision widens exactly.
      {f::AddNoise{12.5f, Distribution::Gaussian, true, 7},
       R"({"amount":12.5,"distribution":"gaussian","filter":"addNoise","monochromatic":true,"seed":7})"},
      {f::AddNoise{std::numeric_limits<float>::quiet_NaN(), Distribution::Uniform, false, 0},
       R"({"amount":null,"distribution":"uniform","filter":"addNoise","monochromatic":false,"seed":0})"},
      {f::GaussianBlur{0.1f}, R"({"filter":"gaussianBlur","radius":0.10000000149011612})"},
      {f::Offset{-3, 4, UndefinedAreas::Transparent},
       R"({"filter":"offset","horizontal":-3,"undefined":"transparent","vertical":4})"},
      {f::Mezzotint{params_ext::MezzotintType::MediumLines, 1},
       R"({"filter":"mezzotint","kind":"mediumLines","seed":1})"},
      {f::Shear{{{0.5f, 0.25f}}, UndefinedAreas::Wrap},
       R"({"filter":"shear","points":[[0.5,0.25]],"undefined":"wrap"})"},
      {f::PathBlur{{BlurPath{{}, 10.0f, 0.0f}}},
       R"({"filter":"pathBlur","paths":[{"points":[],"speed":10.0,"taper":0.0}]})"},
      {f::ColorToAlpha{{1, 0, 0, 1}, 0.5f, 1.0f},
       R"({"color":[1.0,0.0,0.0,1.0],"filter":"colorToAlpha","opacityThreshold":1.0,"transparencyThreshold":0.5})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.params.serialize(), Json::parse(c.text)) << c.text;
  EXPECT_EQ(cases[1].params.serialize().dump(),
            R"({"amount":12.5,"distribution":"gaussian","filter":"addNoise","monochromatic":true,"seed":7})");
}

TEST(FilterParams, GalleryEffectsJson) {
  auto e = artistic::GalleryEffect::create(artistic::GalleryFilter::Chrome);
  e.values["detail"] = std::numeric_limits<float>::infinity();
  const Json j = FilterParams(f::FilterGallery{{e}}).serialize();
  EXPECT_EQ(j["filter"], "filterGallery");
  EXPECT_EQ(j["effects"][0]["filter"], "chrome");
  EXPECT_TRUE(j["effects"][0]["values"]["detail"].is_null());
  EXPECT_EQ(j["effects"][0]["values"]["smoothness"], 7.0);
  EXPECT_EQ(j["effects"][0]["color"], Json::parse("[0.0, 0.6200000047683716, 1.0, 1.0]"));
}

TEST(FilterParams, Labels) {
  using artistic::GalleryEffect;
  using artistic::GalleryFilter;
  const auto pencil = GalleryEffect::create(GalleryFilter::ColoredPencil);
  const auto conte = GalleryEffect::create(GalleryFilter::ConteCrayon);
  struct Case {
    FilterParams params;
    std::string_view label;
  };
  const Case cases[] = {
      {f::GaussianBlur{}, "Gaussian Blur"},
      {f::DustAndScratches{}, "Dust & Scratches"},
      {f::TiltShift{}, "Tilt-Shift"},
      {f::HsbHsl{}, "HSB/HSL"},
      {f::ColorToAlpha{}, "Color to Alpha"},
      {f::Relight{}, "Relight"},
      {f::FilterGallery{}, "Filter Gallery"},
      {f::FilterGallery{{conte}}, "Conté Crayon"},
      {f::FilterGallery{{pencil, conte}}, "Filter Gallery"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.params.label(), c.label);
}

TEST(FilterParams, TagsAreDistinct) {
  std::set<std::string_view> tags;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (tags.insert(std::variant_alternative_t<I, FilterVariant>::tag), ...);
  }
  (std::make_index_sequence<kFilterCount>{});
  EXPECT_EQ(tags.size(), kFilterCount);
  EXPECT_EQ(FilterParams(f::FilterGallery{}).index(), 59u);
  EXPECT_EQ(FilterParams(f::ShapeBlur{}).index(), 48u);
}

TEST(FilterParams, CopiesShareImagesAndOwnLists) {
  auto map = std::make_shared<const image::Image>(image::Image{{0.5f}, Rect{0, 0, 1, 1}, 1});
  const FilterParams with_map = f::Displace{2, 3, true, UndefinedAreas::Repeat, map};
  const FilterParams without = f::Displace{2, 3, true, UndefinedAreas::Repeat, nullptr};
  EXPECT_EQ(with_map.serialize(), without.serialize());
  const FilterParams copy = with_map.clone();
  EXPECT_EQ(std::get<f::Displace>(copy.filter).map.get(), map.get());

  auto original = std::make_unique<FilterParams>(f::IrisBlur{{params_ext::IrisPin{}, params_ext::IrisPin{}}});
  const FilterParams clone = original->clone();
  original.reset();
  EXPECT_EQ(std::get<f::IrisBlur>(clone.filter).pins.size(), 2u);
  EXPECT_EQ(std::get<f::IrisBlur>(clone.filter).pins[1], params_ext::IrisPin{});
}

TEST(Enumerations, Spellings) {
  EXPECT_EQ(base::enum_name(UndefinedAreas{0}), "wrap");
  EXPECT_EQ(base::enum_name(UndefinedAreas{2}), "transparent");
  EXPECT_EQ(base::enum_name(Preserve{0}), "squareness");
  EXPECT_EQ(base::enum_name(params_ext::MezzotintType{5}), "mediumLines");
  EXPECT_EQ(edge_mode(UndefinedAreas::Wrap), image::EdgeMode::Wrap);
  EXPECT_EQ(edge_mode(UndefinedAreas::Repeat), image::EdgeMode::Repeat);
  EXPECT_EQ(edge_mode(UndefinedAreas::Transparent), image::EdgeMode::Transparent);
}

TEST(LightKind, Reading) {
  struct Case {
    const char* text;
    std::optional<LightKind> expected;
    const char* error;
  };
  const Case cases[] = {
      {R"("point")", LightKind::Point, ""},
      {R"({"point": null})", LightKind::Point, ""},
      {R"({"infinite": null})", LightKind::Infinite, ""},
      {R"({"point": 1})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"spot": null, "point": null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"("Spot")", std::nullopt, "unknown variant `Spot`, expected one of `spot`, `point`, `infinite`"},
      {R"(3)", std::nullopt, "invalid type: integer `3`, expected string or map"},
  };
  for (const Case& c : cases) {
    const auto r = params_ext::read_light_kind(Json::parse(c.text));
    if (c.expected) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message;
      EXPECT_EQ(*r, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

TEST(SubRecords, ReadFromObjectsAndArrays) {
  const auto pin = [](const char* t) { return params_ext::read_field_pin(Json::parse(t)); };
  EXPECT_EQ(*pin("[0.5, 0.5, 12]"), *pin(R"({"x": 0.5, "y": 0.5, "blur": 12})"));
  EXPECT_EQ(*pin(R"({"x": 0.2, "other": true})"), (FieldPin{0.2f, 0.5f, 15.0f}));
  EXPECT_EQ(*pin("{}"), FieldPin{});
  EXPECT_EQ(*pin("[]"), FieldPin{});
  EXPECT_FALSE(pin("[1, 2, 3, 4]"));
  EXPECT_EQ(pin("7").error().message, "invalid type: integer `7`, expected struct FieldPin");
  EXPECT_EQ(params_ext::read_iris_pin(Json::parse("true")).error().message,
            "invalid type: boolean `true`, expected struct IrisPin");
  EXPECT_EQ(params_ext::read_spin_pin(Json::parse("null")).error().message,
            "invalid type: unit value, expected struct SpinPin");

  const Light light = *params_ext::read_light(Json::parse("{}"));
  EXPECT_EQ(light.kind, LightKind::Spot);
  EXPECT_EQ((std::array{light.x, light.y, light.z, light.targetX, light.targetY}),
            (std::array{0.25f, 0.2f, 0.6f, 0.5f, 0.55f}));
  EXPECT_EQ((std::array{light.angle, light.elevation, light.intensity, light.cone, light.hotspot, light.radius}),
            (std::array{135.0f, 45.0f, 75.0f, 45.0f, 50.0f, 0.8f}));
  EXPECT_EQ(light.color, (std::array{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(params_ext::read_light(Json::parse(R"({"kind": "point"})"))->kind, LightKind::Point);

  const BlurPath path = *params_ext::read_blur_path(Json::parse(R"({"speed": 10})"));
  EXPECT_EQ(path.points, (std::vector<params_ext::Point2>{{0.2f, 0.5f}, {0.8f, 0.5f}}));
  EXPECT_EQ(path.speed, 10.0f);
  EXPECT_EQ(path.taper, 0.0f);
  EXPECT_EQ(params_ext::read_blur_path(Json::parse(R"({"points": [[1, 2, 3]]})")).has_value(), false);
}

}  // namespace
}  // namespace quorvantis::algo
