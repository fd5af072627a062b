// Display colour: display readings, the monitor profile of each display and
// why it fell back, the window's display, and the canvas display transforms
// (sRGB-encoded linear sources, dropped identities, the caches, signatures).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine_fixtures.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/transform.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/display_color.h"
#include "quorvantis/engine/services.h"

namespace quorvantis::engine::display_color::tests {
namespace {

using nlohmann::json;
namespace builtin = cms::builtin;
using color::ColorMode;
using color::SampleType;

std::string desc(builtin::Builtin b) { return std::string(builtin::description(b)); }

IccBytes icc_of(builtin::Builtin b) { return builtin::profile(b)->to_bytes(); }

Display display(std::uint32_t id, std::string name, IccBytes icc = nullptr,
                std::array<double, 4> frame = {0, 0, 1920, 1080}) {
  return Display{std::move(name), std::nullopt, frame, std::move(icc), id};
}

doc::Document document(ColorMode mode, IccBytes icc = nullptr, SampleType depth = SampleType::U8) {
  doc::Document d = doc::Document::create("d", 4, 4, mode, depth);
  if (icc) d.icc_profile = icc;
  return d;
}

compose::Buffer pixels(std::vector<std::array<float, 4>> px) {
  compose::Buffer b = compose::Buffer::transparent({0, 0, static_cast<std::int32_t>(px.size()), 1});
  for (std::size_t i = 0; i < px.size(); ++i) b.pixels[i] = {px[i][0], px[i][1], px[i][2], px[i][3]};
  return b;
}

TEST(DisplayReadingTest, AFailedRereadKeepsTheEarlierList) {
  using Reading = std::expected<std::vector<Display>, std::string>;
  const struct {
    const char* name;
    std::vector<Reading> readings;
    MonitorDetection detection;
    std::size_t displays;
    std::optional<std::string> last_returned;
  } cases[] = {
      {"found", {Reading{std::vector{display(1, "A")}}}, {DetectionState::Found, ""}, 1, std::nullopt},
      {"empty list, none known",
       {Reading{std::vector<Display>{}}},
       {DetectionState::Failed, "the platform reported no displays"},
       0,
       std::nullopt},
      {"error, none known", {std::unexpected(std::string("no"))}, {DetectionState::Failed, "no"}, 0, std::nullopt},
      {"error, one known",
       {Reading{std::vector{display(1, "A")}}, Reading(std::unexpected(std::string("timeout")))},
       {DetectionState::Retained, "timeout"},
       1,
       "timeout"},
      {"empty list, one known",
       {Reading{std::vector{display(1, "A")}}, Reading{std::vector<Display>{}}},
       {DetectionState::Retained, "the platform reported no displays"},
       1,
       "the platform reported no displays"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ColorState color;
    std::optional<std::string> returned;
    for (const auto& r : c.readings) returned = color.set_displays(r);
    EXPECT_EQ(color.detection, c.detection);
    EXPECT_EQ(color.displays.size(), c.displays);
    EXPECT_EQ(returned, c.last_returned);
  }
}

TEST(MonitorStatusTest, Reasons) {
  const std::string srgb = desc(builtin::Builtin::Srgb);
  const std::string cmyk = desc(builtin::Builtin::CoatedCmyk);
  const std::string p3 = desc(builtin::Builtin::DisplayP3);
  const IccBytes garbage = std::make_shared<const std::vector<std::uint8_t>>(128, 1);
  struct Case {
    const char* name;
    std::string setting;
    MonitorDetection detection;
    std::vector<Display> displays;
    std::string requested, source, profile;
    std::optional<std::string> reason;  // a prefix
  };
  const Case cases[] = {
      {"pending", "auto", {DetectionState::Pending, ""}, {}, "auto", "fallback", srgb,
       "the display profile hasn't been read yet"},
      {"unsupported, empty setting", "", {}, {}, "auto", "fallback", srgb,
       "this platform doesn't report display profiles"},
      {"failed", "auto", {DetectionState::Failed, "xrandr exited with 1"}, {}, "auto", "fallback", srgb,
       "xrandr exited with 1"},
      {"display without a profile", "auto", {DetectionState::Found, ""}, {display(3, "Studio")}, "auto", "fallback",
       srgb, "Studio has no ICC profile"},
      {"unreadable profile", "auto", {DetectionState::Found, ""}, {display(3, "Studio", garbage)}, "auto",
       "fallback", srgb, "the display profile can't be read: "},
      {"CMYK display profile", "auto", {DetectionState::Found, ""},
       {display(3, "Studio", icc_of(builtin::Builtin::CoatedCmyk))}, "auto", "fallback", srgb,
       "`" + cmyk + "` is a Cmyk profile, not RGB"},
      {"the display's profile", "auto", {DetectionState::Found, ""},
       {display(3, "Studio", icc_of(builtin::Builtin::DisplayP3))}, "auto", "auto", p3, std::nullopt},
      {"manual", "display-p3", {}, {}, "display-p3", "manual", p3, std::nullopt},
      {"manual CMYK", "coated-cmyk", {}, {}, "coated-cmyk", "fallback", srgb,
       "`" + cmyk + "` is a Cmyk profile, not RGB"},
      {"manual gray", "sgray", {}, {}, "sgray", "fallback", srgb,
       "`" + desc(builtin::Builtin::Sgray) + "` is a Gray profile, not RGB"},
      {"manual unknown", "nonsense", {}, {}, "nonsense", "fallback", srgb, "unknown profile `nonsense`"},
      {"manual, display ignored", "srgb", {DetectionState::Found, ""}, {display(3, "Studio")}, "srgb", "manual",
       srgb, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorState color;
    color.settings.monitor_profile = c.setting;
    color.detection = c.detection;
    color.displays = c.displays;
    const auto [profile, status] = color.resolved_monitor(std::nullopt);
    EXPECT_EQ(status.requested, c.requested);
    EXPECT_EQ(status.source, c.source);
    EXPECT_EQ(status.profile, c.profile);
    EXPECT_EQ(profile->description, c.profile);
    EXPECT_EQ(status.fingerprint, fmt::format("{:016x}", profile->content_hash()));
    EXPECT_EQ(status.detection, c.detection);
    EXPECT_EQ(status.display, c.displays.empty() ? std::nullopt : std::optional<std::string>("Studio"));
    ASSERT_EQ(status.reason.has_value(), c.reason.has_value());
    if (c.reason) {
      EXPECT_EQ(status.reason->substr(0, c.reason->size()), *c.reason) << *status.reason;
    }
  }
}

TEST(MonitorStatusTest, ChoosesTheDisplayAndCachesItsResolution) {
  ColorState color;
  Display studio = display(1, "Studio", icc_of(builtin::Builtin::DisplayP3));
  studio.profile_name = "Studio P3";
  color.set_displays(std::vector{studio, display(2, "Side", icc_of(builtin::Builtin::Rec2020))});

  const auto [p2, s2] = color.resolved_monitor(2);
  EXPECT_EQ(s2.display, "Side");
  EXPECT_EQ(s2.profile_name, std::nullopt);
  // An identifier no display has uses the first display, stored under that identifier.
  const auto [p9, s9] = color.resolved_monitor(9);
  EXPECT_EQ(s9.display, "Studio");
  EXPECT_EQ(s9.profile_name, "Studio P3");
  EXPECT_EQ(s9.summary(), "Studio P3 (auto)");
  EXPECT_EQ(color.caches->monitor_entries(), 2u);
  EXPECT_EQ(color.resolved_monitor(9).first, p9) << "reused";

  // A new reading with the same bytes in a new buffer resolves again.
  Display again = studio;
  again.icc = std::make_shared<const std::vector<std::uint8_t>>(*studio.icc);
  color.set_displays(std::vector{again});
  EXPECT_NE(color.resolved_monitor(9).first, p9);

  // A changed setting is noticed through the stored text.
  color.settings.monitor_profile = "srgb";
  const auto manual = color.resolved_monitor(9).second;
  EXPECT_EQ(manual.source, "manual");
  EXPECT_EQ(manual.profile_name, std::nullopt);
  EXPECT_EQ(manual.summary(), desc(builtin::Builtin::Srgb) + " (manual)");
  color.settings.monitor_profile = "coated-cmyk";
  EXPECT_EQ(color.resolved_monitor(9).second.summary(),
            desc(builtin::Builtin::Srgb) + " (fallback: `" + desc(builtin::Builtin::CoatedCmyk) +
                "` is a Cmyk profile, not RGB)");

  // 17 entries are emptied before the 18th is stored.
  ColorState many;
  for (std::uint32_t id = 0; id < 17; ++id) many.resolved_monitor(id);
  EXPECT_EQ(many.caches->monitor_entries(), 17u);
  many.resolved_monitor(100);
  EXPECT_EQ(many.caches->monitor_entries(), 1u);
}

TEST(MonitorStatusTest, DisplayStatusesAndJson) {
  ColorState color;
  EXPECT_EQ(color.display_statuses(), json::array());
  color.set_displays(std::vector{display(1, "Studio"), display(2, "Side", icc_of(builtin::Builtin::DisplayP3))});
  color.window_display = 2;
  const json statuses = color.display_statuses();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0]["id"], 1);
  EXPECT_EQ(statuses[0]["frame"], json::array({0.0, 0.0, 1920.0, 1080.0}));
  EXPECT_EQ(statuses[0]["main"], false);
  EXPECT_EQ(statuses[0]["profileName"], nullptr);
  EXPECT_EQ(statuses[0]["status"]["reason"], "Studio has no ICC profile");
  EXPECT_EQ(statuses[1]["main"], true);
  EXPECT_EQ(statuses[1]["status"]["source"], "auto");
  EXPECT_EQ(statuses[1]["status"]["reason"], nullptr);
  EXPECT_EQ(statuses[1]["status"]["detection"], json({{"state", "found"}}));

  color.set_displays(std::unexpected(std::string("gone")));
  EXPECT_EQ(color.resolved_monitor(1).second.detection, (MonitorDetection{DetectionState::Retained, "gone"}));
  EXPECT_EQ(detection_json(color.detection), json({{"state", "retained"}, {"reason", "gone"}}));
}

TEST(DisplayAtTest, LargestOverlapLaterOnTies) {
  const std::vector<Display> two = {display(1, "L", nullptr, {0, 0, 100, 100}),
                                    display(2, "R", nullptr, {100, 0, 100, 100})};
  const double nan = std::nan("");
  const struct {
    const char* name;
    std::array<double, 4> frame;
    std::optional<std::uint32_t> id;
  } cases[] = {
      {"inside the left", {10, 10, 20, 20}, 1},
      {"mostly right", {80, 10, 50, 20}, 2},
      {"mostly left", {60, 10, 50, 20}, 1},
      {"equal overlap: the later", {90, 10, 20, 20}, 2},
      {"on the border only", {100, 10, 0, 20}, std::nullopt},
      {"outside", {300, 300, 10, 10}, std::nullopt},
      {"NaN frame: min and max ignore it, so both count whole", {nan, nan, nan, nan}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_at(two, c.frame), c.id);
  }
  EXPECT_EQ(display_at({}, {0, 0, 10, 10}), std::nullopt);
}

TEST(CanvasDisplayTest, LinearSourcesAreHandedOverSrgbEncoded) {
  ColorState color;
  const doc::Document d = document(ColorMode::Rgb, icc_of(builtin::Builtin::LinearSrgb), SampleType::F32);
  const auto shown = color.canvas_display_for(d, std::nullopt);
  ASSERT_TRUE(shown.has_value()) << shown.error().message();
  const CanvasDisplay& c = **shown;
  EXPECT_TRUE(c.encode_srgb);
  EXPECT_EQ(c.source->description, desc(builtin::Builtin::LinearSrgb) + " (sRGB-encoded)");
  EXPECT_EQ(c.transform, nullptr) << "the encoded linear sRGB is sRGB to half an 8-bit step";

  EXPECT_EQ(encode_table()[32768], 188);
  const compose::Buffer buffer = pixels({{0.5f, 0.0f, 1.0f, 0.5f}, {4.0f, 70000.0f, -1.0f, 2.0f}});
  const compose::Rgba8Image img = c.to_rgba8(buffer);
  EXPECT_EQ(img.bytes, (std::vector<std::uint8_t>{188, 0, 255, 128, 255, 255, 0, 255}));

  const TextureBuffer tex = c.texture_buffer(buffer);
  ASSERT_TRUE(tex.owned.has_value());
  const auto& p = tex.get().pixels;
  EXPECT_NEAR(p[0][0], 0.7354f, 1e-4f);
  EXPECT_EQ(p[0][3], 0.5f) << "alpha copied";
  EXPECT_GT(p[1][0], 1.0f) << "the curve is extended past 1";
  EXPECT_EQ(p[1][1], 1.055f * std::pow(65504.0f, 1.0f / 2.4f) - 0.055f);
  EXPECT_EQ(p[1][2], 0.0f);
  EXPECT_EQ(buffer.pixels[1][0], 4.0f) << "the caller's buffer is untouched";

  // A gamma-encoded source is handed over as it is.
  const auto plain = color.canvas_display_for(document(ColorMode::Rgb), std::nullopt);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE((*plain)->encode_srgb);
  EXPECT_EQ((*plain)->texture_buffer(buffer).borrowed, &buffer);
}

TEST(CanvasDisplayTest, IdentityTransformsAreDropped) {
  ColorState color;
  // A copy of sRGB under another name: another hash, the same colours.
  cms::profile::Profile renamed = *builtin::profile(builtin::Builtin::Srgb);
  renamed.description = "sRGB under another name";
  const IccBytes renamed_bytes = std::move(renamed).with_encoded_bytes().to_bytes();
  const struct {
    const char* name;
    doc::Document document;
    bool transform;
  } cases[] = {
      {"sRGB on sRGB", document(ColorMode::Rgb), false},
      {"renamed sRGB", document(ColorMode::Rgb, renamed_bytes), false},
      {"grayscale as sRGB-like gray", document(ColorMode::Grayscale, icc_of(builtin::Builtin::Sgray)), false},
      {"Display P3", document(ColorMode::Rgb, icc_of(builtin::Builtin::DisplayP3)), true},
      {"gamma 2.2 gray", document(ColorMode::Grayscale, icc_of(builtin::Builtin::GrayGamma22)), true},
      {"CMYK composites in sRGB", document(ColorMode::Cmyk), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shown = color.canvas_display_for(c.document, std::nullopt);
    ASSERT_TRUE(shown.has_value()) << shown.error().message();
    EXPECT_EQ((*shown)->transform != nullptr, c.transform);
    EXPECT_EQ(color.canvas_display_for(c.document, std::nullopt).value(), *shown) << "cached";
  }

  // With a transform, the bytes are the compositor's, converted through it,
  // also over many pool ranges and blocks with partial ones at the end.
  const auto p3 = color.canvas_display_for(document(ColorMode::Rgb, icc_of(builtin::Builtin::DisplayP3)), 0);
  compose::Buffer buffer = compose::Buffer::uninitialized({0, 0, 331, 257});
  std::uint32_t seed = 5;
  for (auto& px : buffer.pixels)
    for (float& v : px) v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 14680064.0f - 0.05f;
  buffer.pixels[1] = {0.25f, 0.5f, 0.75f, 0.2f};
  std::vector<std::uint8_t> expected = buffer.to_rgba8().bytes;
  const std::vector<std::uint8_t> source = expected;
  (*p3)->transform->convert_u8(source, 4, expected, 4, true);
  EXPECT_EQ((*p3)->to_rgba8(buffer).bytes, expected);
  EXPECT_EQ(expected[7], 51) << "alpha unchanged";
}

TEST(CanvasDisplayTest, CacheLimitAndSignatures) {
  ColorState color;
  std::vector<doc::Document> docs;
  for (int i = 0; i < 34; ++i) {
    cms::profile::Profile p = *builtin::profile(builtin::Builtin::Srgb);
    p.description = "sRGB " + std::to_string(i);
    docs.push_back(document(ColorMode::Rgb, std::move(p).with_encoded_bytes().to_bytes()));
  }
  for (int i = 0; i < 33; ++i) ASSERT_TRUE(color.canvas_display_for(docs[static_cast<std::size_t>(i)], 0));
  EXPECT_EQ(color.caches->canvas_entries(), 33u);
  ASSERT_TRUE(color.canvas_display_for(docs[33], 0));
  EXPECT_EQ(color.caches->canvas_entries(), 1u);

  // The signature follows the monitor, the proof view and the 32-bit preview.
  doc::Document f = document(ColorMode::Rgb, nullptr, SampleType::F32);
  const std::uint64_t plain = color.display_signature_for(f, std::nullopt);
  EXPECT_EQ(color.display_signature_for(f, std::nullopt), plain);
  color.hdr_previews[f.id] = proof_sim::HdrPreview{};
  EXPECT_EQ(color.display_signature_for(f, std::nullopt), plain) << "the neutral preview";
  color.hdr_previews[f.id].method = proof_sim::HdrMethod::HighlightCompression;
  const std::uint64_t compressed = color.display_signature_for(f, std::nullopt);
  EXPECT_NE(compressed, plain);
  color.hdr_previews.clear();
  color.proof_mut(f.id);
  EXPECT_EQ(color.display_signature_for(f, std::nullopt), plain) << "proof view off";
  color.proof_mut(f.id).proof_colors = true;
  const std::uint64_t proofed = color.display_signature_for(f, std::nullopt);
  EXPECT_NE(proofed, plain);
  color.proof_mut(f.id).setup.kind = proof_sim::ProofKind{proof_sim::ProofVariant::WorkingPlate, 1};
  EXPECT_NE(color.display_signature_for(f, std::nullopt), proofed);
  color.proof_views.clear();
  color.settings.monitor_profile = "display-p3";
  EXPECT_NE(color.display_signature_for(f, std::nullopt), plain);
  EXPECT_NE(color.canvas_display_for(f, std::nullopt).value()->transform, nullptr);
}

}  // namespace
}  // namespace quorvantis::engine::display_color::tests
