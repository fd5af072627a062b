// Routing edits to channels: the target parameter, the implicit target, the
// colour restriction and the channel view repair.

#include <gtest/gtest.h>

#include "engine_fixtures.h"

namespace qv_engine {
namespace {

using namespace quorvantis::engine::channel_cmds;

TEST(Channels, TargetOf) {
  const struct {
    const char* params;
    CommandTarget expected;
  } cases[] = {
      {R"({"target":"mask"})", Mask{}},
      {R"({"target":"Mask"})", Pixels{}},
      {R"({"target":"quickMask"})", QuickMask{}},
      {R"({"target":"pixels"})", Pixels{}},
      {R"({"target":{"channel":2}})", Channel{2}},
      {R"({"target":{"channel":-1}})", Pixels{}},
      {R"({"target":{"channel":1.0}})", Pixels{}},
      {R"({"target":{"channel":"1"}})", Pixels{}},
      {R"({"target":3})", Pixels{}},
      {R"({})", Pixels{}},
      {"null", Pixels{}},
  };
  for (const auto& c : cases) EXPECT_EQ(target_of(json::parse(c.params)), c.expected) << c.params;
  EXPECT_TRUE(routed("filter.blur.gaussian"));
  EXPECT_TRUE(routed("paint.historyBrush"));
  EXPECT_FALSE(routed("paint.eraser"));
  EXPECT_FALSE(routed("Edit.fill"));
}

TEST(Channels, InjectTarget) {
  Session s = test_session();
  EXPECT_EQ(inject_target(s, "paint.stroke", json()), json());
  doc::Document d = document(1);
  d.channels.resize(2);
  s.add_document(std::move(d), std::nullopt);
  DocState& st = *s.active_state();

  st.channel_view.target = ChannelTarget{ChannelTargetKind::Alpha, 1};
  EXPECT_EQ(inject_target(s, "paint.stroke", json()), json::parse(R"({"target":{"channel":1}})"));
  EXPECT_EQ(inject_target(s, "paint.stroke", json{{"target", "pixels"}}), json::parse(R"({"target":"pixels"})"));
  EXPECT_EQ(inject_target(s, "test.cmd", json()), json());
  st.channel_view.target = ChannelTarget{ChannelTargetKind::Alpha, 2};
  EXPECT_EQ(inject_target(s, "paint.stroke", json{{"a", 1}}), json::parse(R"({"a":1})"));
  st.channel_view.target = ChannelTarget{ChannelTargetKind::Color, 0};
  EXPECT_EQ(inject_target(s, "paint.stroke", json()), json());

  st.channel_view.target = ChannelTarget{};
  const doc::LayerId layer = st.active.value();
  ASSERT_TRUE(s.edit("Mask", [&](doc::Document& doc, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc.layer_mut(layer)->mask = doc::LayerMask::reveal_all();
    return {};
  }));
  EXPECT_EQ(inject_target(s, "paint.stroke", json()), json());
  st.mask_view = MaskView{layer, MaskViewMode::Gray};
  EXPECT_EQ(inject_target(s, "paint.stroke", json()), json::parse(R"({"target":"mask"})"));
  ASSERT_TRUE(s.edit("Quick Mask", [](doc::Document& doc, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc.quick_mask = doc::AlphaChannel{};
    return {};
  }));
  EXPECT_EQ(inject_target(s, "paint.stroke", json()), json::parse(R"({"target":"quickMask"})"));
}

TEST(Channels, RestrictedEditChangesOneComponent) {
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  const doc::LayerId layer = ids(*s.active_state()->document())[0];
  // Tile (0, 0) exists before the edit, tile (1, 0) only after it.
  ASSERT_TRUE(s.edit("Seed", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    const float px[4] = {0.2f, 0.2f, 0.2f, 0.6f};
    std::get<raster::Surface>(d.layer_mut(layer)->content).write_pixel(0, 0, px);
    return {};
  }));
  s.active_state()->channel_view.target = ChannelTarget{ChannelTargetKind::Color, 1};
  probe().run = [&](Session& session, const json&) -> Reply {
    EXPECT_EQ(session.restriction, ColorRestriction{1});
    auto r = session.edit("Curves", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
      auto& surface = std::get<raster::Surface>(d.layer_mut(layer)->content);
      const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
      surface.write_pixel(0, 0, white);
      surface.write_pixel(300, 0, white);
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return json(nullptr);
  };
  ASSERT_TRUE(s.dispatch("image.adjustments.curves", json(), false));
  EXPECT_EQ(s.restriction, std::nullopt);
  const auto& surface = std::get<raster::Surface>(s.active_state()->document()->layer(layer)->content);
  float px[4];
  surface.read_pixel(0, 0, px);
  EXPECT_NEAR(px[0], 0.2f, 0.002f);
  EXPECT_EQ(px[1], 1.0f);
  EXPECT_NEAR(px[2], 0.2f, 0.002f);
  EXPECT_NEAR(px[3], 0.6f, 0.002f);
  surface.read_pixel(300, 0, px);
  EXPECT_EQ(px[0], 0.0f);
  EXPECT_EQ(px[1], 1.0f);
  EXPECT_EQ(px[3], 0.0f);

  // An explicit target other than the pixels is not restricted.
  probe().run = [&](Session& session, const json&) -> Reply {
    EXPECT_EQ(session.restriction, std::nullopt);
    return json(nullptr);
  };
  ASSERT_TRUE(s.dispatch("image.adjustments.curves", json{{"target", "quickMask"}}, false));
  ASSERT_TRUE(s.dispatch("test.cmd", json(), false));
}

TEST(Channels, FixView) {
  DocState gray = DocState::create(
      doc::Document::create("g", 8, 8, color::ColorMode::Grayscale, color::SampleType::U8), std::nullopt);
  gray.channel_view.target = ChannelTarget{ChannelTargetKind::Color, 0};
  gray.channel_view.hidden_colors = {false, true, true};
  fix_view(gray);
  EXPECT_EQ(gray.channel_view.target, ChannelTarget{});
  EXPECT_EQ(gray.channel_view.hidden_colors, std::vector<bool>{false});

  doc::Document rgb = document(2);
  rgb.channels.resize(1);
  DocState st = DocState::create(std::move(rgb), std::nullopt);
  st.channel_view.target = ChannelTarget{ChannelTargetKind::Alpha, 1};
  st.channel_view.hidden_colors = {true, true, true};
  st.channel_view.visible_alphas = {false, true};  // the shown channel is gone
  fix_view(st);
  EXPECT_EQ(st.channel_view.target, ChannelTarget{});
  EXPECT_EQ(st.channel_view.visible_alphas, std::vector<bool>{false});
  EXPECT_TRUE(st.channel_view.hidden_colors.empty());  // never shows nothing

  st.channel_view.target = ChannelTarget{ChannelTargetKind::Color, 2};
  st.channel_view.hidden_colors = {true, true, true};
  st.channel_view.visible_alphas = {true};
  fix_view(st);
  EXPECT_EQ(st.channel_view.target.index, 2u);
  EXPECT_EQ(st.channel_view.hidden_colors.size(), 3u);

  // The mask view needs its layer active, present and masked.
  const auto l = ids(*st.document());
  st.mask_view = MaskView{l[1], MaskViewMode::Gray};
  fix_view(st);
  EXPECT_FALSE(st.mask_view);
}

}  // namespace
}  // namespace qv_engine
