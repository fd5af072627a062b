#include <gtest/gtest.h>

#include <unordered_set>

#include "quorvantis/base/debug.h"
#include "quorvantis/doc/artboard.h"
#include "quorvantis/doc/comps.h"
#include "records_util.h"

namespace quorvantis::doc::comps {
namespace {

using namespace qv_records;
using color::Color;
using color::ColorMode;

const Color kRed{ColorMode::Rgb, {1, 0, 0, 0}, 1};

TEST(Artboard, Json) {
  auto a = parse_read<Artboard>(R"({"rect": {"x0": 0, "y0": 0, "x1": 10, "y1": 10}, "background": "white"})");
  ASSERT_TRUE(a.has_value()) << a.error().message;
  EXPECT_EQ(*a, (Artboard{{0, 0, 10, 10}, WhiteBackground{}, ""}));
  EXPECT_EQ(parse_read<Artboard>(R"([[0, 0, 1, 1], {"custom": {"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": 1}}, "A4"])")
                ->background,
            ArtboardBackground{kRed});
  EXPECT_EQ(parse_read<Artboard>(R"([[0, 0, 1, 1], {"black": {}}])")->background, ArtboardBackground{BlackBackground{}});
  EXPECT_EQ(parse_read<Artboard>(R"([[0, 0, 1, 1], {"transparent": null}])")->background,
            ArtboardBackground{TransparentBackground{}});
  EXPECT_EQ(compact(Artboard{{1, 2, 3, 4}, kRed, "Phone"}),
            R"({"rect":{"x0":1,"y0":2,"x1":3,"y1":4},"background":{"custom":{"mode":"Rgb","c":[1.0,0.0,0.0,0.0],)"
            R"("alpha":1.0}},"preset":"Phone"})");
  EXPECT_EQ(compact(Artboard{{}, TransparentBackground{}, ""}),
            R"({"rect":{"x0":0,"y0":0,"x1":0,"y1":0},"background":"transparent","preset":""})");
  for (const Artboard& b : {Artboard{{0, 0, 5, 5}, WhiteBackground{}, ""}, Artboard{{-3, 0, 5, 5}, BlackBackground{}, "x"},
                            Artboard{{0, 0, 5, 5}, TransparentBackground{}, ""}, Artboard{{0, 0, 5, 5}, kRed, "Web"}})
    expect_round_trip(std::optional<Artboard>{b});
  EXPECT_FALSE(parse_read<std::optional<Artboard>>("null")->has_value());
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"rect": [0, 0, 1, 1]})", "missing field `background`"},
      {R"({"background": "white"})", "missing field `rect`"},
      {R"([[0, 0, 1, 1], "White"])", "unknown variant `White`, expected one of `white`, `black`, `transparent`, `custom`"},
      {R"([[0, 0, 1, 1], "custom"])", "invalid type: unit variant, expected newtype variant"},
      {R"([[0, 0, 1, 1], {"white": 1}])", "invalid type: integer `1`, expected unit"},
      {R"([[0, 0, 1, 1], {}])", "invalid value: map, expected map with a single key"},
      {R"([[0, 0, 1, 1], 3])", "invalid type: integer `3`, expected string or map"},
      {R"([[0, 0, 1, 1]])", "invalid length 1, expected struct Artboard with 3 elements"},
      {R"([[0, 0, 1, 1], "white", "", 4])", "invalid length 4, expected fewer elements in array"},
      {R"("artboard")", R"(invalid type: string "artboard", expected struct Artboard)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Artboard>(c.text), c.message) << c.text;
}

TEST(Artboard, EqualityAndPrintedForm) {
  Artboard a{{100, 50, 400, 300}, kRed, "Desktop"};
  Artboard b = a;
  EXPECT_EQ(a, b);
  b.preset = "desktop";
  EXPECT_NE(a, b);
  b = a;
  std::get<Color>(b.background).c[3] = 0.5f;  // an unused channel still counts
  EXPECT_NE(a, b);
  EXPECT_NE(a, (Artboard{a.rect, WhiteBackground{}, a.preset}));
  EXPECT_EQ(base::debug_text(a),
            "Artboard { rect: Rect { x0: 100, y0: 50, x1: 400, y1: 300 }, background: Custom(Color { mode: Rgb, c: "
            "[1.0, 0.0, 0.0, 0.0], alpha: 1.0 }), preset: \"Desktop\" }");
  EXPECT_EQ(base::debug_text(Artboard{{}, TransparentBackground{}, ""}),
            "Artboard { rect: Rect { x0: 0, y0: 0, x1: 0, y1: 0 }, background: Transparent, preset: \"\" }");
}

TEST(LayerComp, MissingLayersInStateOrder) {
  LayerComp comp;
  for (std::uint64_t id : {4, 9, 4, 2}) comp.states.push_back(CompLayerState{LayerId{id}, true, std::nullopt, std::nullopt});
  EXPECT_EQ(comp.missing_layers(std::unordered_set<LayerId>{}),
            (std::vector<LayerId>{LayerId{4}, LayerId{9}, LayerId{4}, LayerId{2}}));
  EXPECT_EQ(comp.missing_layers({LayerId{2}, LayerId{9}}), (std::vector<LayerId>{LayerId{4}, LayerId{4}}));
  EXPECT_TRUE(comp.missing_layers({LayerId{2}, LayerId{9}, LayerId{4}}).empty());
  LayerComp copy = comp;
  copy.states[0].appearance = CompAppearance{};
  copy.states[0].appearance->effects.enabled = false;
  EXPECT_NE(copy, comp);
  EXPECT_TRUE(comp.states[0].appearance == std::nullopt);
}

}  // namespace
}  // namespace quorvantis::doc::comps
