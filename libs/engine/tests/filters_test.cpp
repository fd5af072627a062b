// Filters as commands: the enabled tests, the filter job on every target
// (synchronous and on real job threads), Last Filter, Relight's and Color to
// Alpha's checks, Displace's map sources and loose surfaces.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/engine/filters.h"

namespace qv_engine {
namespace filters_test {

namespace af = algo::filters;
using geom::Rect;

std::string error_text(const Reply& r) { return r ? "ok" : r.error().message(); }

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qv_filters_XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// A 64 x 64 RGB document whose one layer "L0" is opaque white on its left
// half and opaque black on its right, with a light grey band (x 20 to 23), a
// grey speck at (10, 40) and a gentle ramp along the bottom-left rows: every
// blur, sharpen and noise filter changes something.
doc::Document edged(std::int32_t side = 64) {
  doc::Document d = doc::Document::create("edged", side, side, color::ColorMode::Rgb, color::SampleType::U8);
  doc::Layer l = doc::Layer::raster("L0", kRgba8);
  auto& s = std::get<raster::Surface>(l.content);
  const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1}, light[4] = {0.8f, 0.8f, 0.8f, 1};
  s.fill_rect(Rect{0, 0, side / 2, side}, white);
  s.fill_rect(Rect{side / 2, 0, side, side}, black);
  s.fill_rect(Rect{20, 0, 24, side}, light);
  const float speck[4] = {0.5f, 0.5f, 0.5f, 1};
  s.write_pixel(10, 40, speck);
  for (std::int32_t y = 50; y < 60; ++y)
    for (std::int32_t x = 0; x < 16; ++x) {
      const float v = 0.9f + 0.006f * static_cast<float>((x + y) % 9);
      const float ramp[4] = {v, v, v, 1};
      s.write_pixel(x, y, ramp);
    }
  d.layers.push_back(std::move(l));
  return d;
}

Session open(doc::Document d) {
  Session s;
  s.add_document(std::move(d), std::nullopt);
  return s;
}

// The edged layer alone in a group whose pixels are locked, selected.
Session inside_locked_group() {
  doc::Document d = edged();
  doc::Layer inner = std::move(d.layers[0]);
  d.layers.clear();
  doc::GroupContent g;
  g.children.push_back(std::move(inner));
  doc::Layer group = doc::Layer::create("G", std::move(g));
  group.locks.pixels = true;
  const doc::LayerId inner_id = std::get<doc::GroupContent>(group.content).children[0].id;
  d.layers.push_back(std::move(group));
  Session s = open(std::move(d));
  EXPECT_TRUE(s.select_layer(inner_id));
  return s;
}

const raster::Surface& pixels(const Session& s, std::size_t layer = 0) {
  return std::get<raster::Surface>(s.active_state()->document()->layers[layer].content);
}

std::vector<float> px(const raster::Surface& s, std::int32_t x, std::int32_t y) {
  std::vector<float> out(s.format().channels());
  s.read_pixel(x, y, out);
  return out;
}

// ---- enabled tests ----

TEST(FilterEnabled, HasFilterableLayerReasons) {
  Session none;
  EXPECT_EQ(filters::has_filterable_layer(none).error(), "no document open");
  EXPECT_EQ(none.disabled_reason_with("filter.blur.gaussianBlur", json{{"layer", 1}}),
            "no document open");

  struct Case {
    const char* name;
    std::function<doc::Layer()> layer;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"raster", [] { return doc::Layer::raster("P", kRgba8); }, std::nullopt},
      {"text", [] { return doc::Layer::create("T", doc::TextLayer{}); },
       "filters need a pixel layer (active layer is a Type layer)"},
      {"adjustment", [] { return doc::Layer::create("A", doc::adjust::Adjustment(doc::adjust::Invert{})); },
       "filters need a pixel layer (active layer is an Adjustment layer)"},
      {"group", [] { return doc::Layer::create("G", doc::GroupContent{}); },
       "filters need a pixel layer (active layer is a Group layer)"},
      {"smart object without rendering", [] { return doc::Layer::create("S", doc::SmartObject{}); },
       "filters need a pixel layer (active layer is a Smart Object layer)"},
      {"smart object with rendering",
       [] {
         doc::SmartObject so;
         so.cache = raster::Surface::create(kRgba8);
         return doc::Layer::create("S", std::move(so));
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    doc::Document d = doc::Document::create("d", 8, 8, color::ColorMode::Rgb, color::SampleType::U8);
    d.layers.push_back(c.layer());
    Session s = open(std::move(d));
    const Enabled e = filters::has_filterable_layer(s);
    if (c.reason) {
      ASSERT_FALSE(e) << c.name;
      EXPECT_EQ(e.error(), *c.reason) << c.name;
    } else {
      EXPECT_TRUE(e) << c.name;
    }
  }

  // Channel targets decide before the layer: the quick mask with the
  // composite, an alpha channel that exists.
  doc::Document d = doc::Document::create("d", 8, 8, color::ColorMode::Rgb, color::SampleType::U8);
  d.layers.push_back(doc::Layer::create("G", doc::GroupContent{}));
  d.channels.push_back(doc::AlphaChannel{});
  Session s = open(std::move(d));
  DocState& st = *s.active_state();
  st.channel_view.target = ChannelTarget{ChannelTargetKind::Alpha, 0};
  EXPECT_TRUE(filters::has_filterable_layer(s));
  st.channel_view.target = ChannelTarget{ChannelTargetKind::Alpha, 3};
  EXPECT_FALSE(filters::has_filterable_layer(s));
  st.channel_view.target = ChannelTarget{};
  auto with_qm = std::make_shared<doc::Document>(*st.document());
  with_qm->quick_mask = doc::AlphaChannel{};
  st.set_document(with_qm);
  EXPECT_TRUE(filters::has_filterable_layer(s));
  st.active.reset();
  st.set_document(std::make_shared<doc::Document>(edged()));
  EXPECT_EQ(filters::has_filterable_layer(s).error(), "no active layer");
}

TEST(FilterEnabled, LastFilterWaitsForAFilterAndGivesWayToTheLayerTest) {
  Session s = open(edged());
  EXPECT_EQ(s.disabled_reason_with("filter.lastFilter", json()),
            "no filter applied yet");
  ASSERT_TRUE(s.execute("filter.blur.gaussianBlur", json{{"radius", 2}}));
  EXPECT_TRUE(s.is_enabled("filter.lastFilter"));
  s.active_state()->active.reset();
  EXPECT_EQ(s.disabled_reason_with("filter.lastFilter", json()),
            "no active layer");
}

TEST(FilterEnabled, MaskTargetNeedsALayerMask) {
  Session s = open(edged());
  EXPECT_EQ(error_text(s.execute("filter.blur.gaussianBlur", json{{"target", "mask"}})),
            "command `filter.blur.gaussianBlur` is not available right now: the active layer has no layer mask");
  EXPECT_TRUE(s.active_state()->history.undo_states.empty());
}

// ---- running filters ----

TEST(FilterRun, EveryUsableFilterRunsAsOneUndoableStep) {
  struct Case {
    const char* id;
    json params;
    const char* label;
  };
  const Case cases[] = {
      {"filter.blur.gaussianBlur", {{"radius", 3}}, "Gaussian Blur"},
      {"filter.blur.boxBlur", {{"radius", 3}}, "Box Blur"},
      {"filter.blur.motionBlur", {{"distance", 8}}, "Motion Blur"},
      {"filter.blur.radialBlur", {{"amount", 20}, {"quality", "draft"}}, "Radial Blur"},
      {"filter.blur.surfaceBlur", {{"radius", 3}, {"threshold", 255}}, "Surface Blur"},
      {"filter.blur.smartBlur", {{"radius", 3}, {"threshold", 100}}, "Smart Blur"},
      {"filter.blur.lensBlur", {{"radius", 5}}, "Lens Blur"},
      {"filter.blur.shapeBlur", {{"radius", 6}}, "Shape Blur"},
      {"filter.blurGallery.tiltShift", {{"blur", 10}, {"focus", 0}}, "Tilt-Shift"},
      {"filter.blurGallery.irisBlur", {{"blur", 10}, {"radiusX", 0.01}, {"radiusY", 0.01}}, "Iris Blur"},
      {"filter.blurGallery.fieldBlur", {{"blur", 10}}, "Field Blur"},
      {"filter.blurGallery.spinBlur", {{"blurAngle", 90}, {"radiusX", 1}, {"radiusY", 1}}, "Spin Blur"},
      {"filter.blurGallery.pathBlur", {{"speed", 200}, {"startY", 0.1}, {"endY", 0.9}}, "Path Blur"},
      {"filter.sharpen.unsharpMask", {{"amount", 200}, {"radius", 2}}, "Unsharp Mask"},
      {"filter.sharpen.smartSharpen", {{"amount", 200}}, "Smart Sharpen"},
      {"filter.other.highPass", {{"radius", 2}}, "High Pass"},
      {"filter.noise.addNoise", {{"amount", 50}}, "Add Noise"},
      {"filter.noise.median", {{"radius", 40}}, "Median"},
      {"filter.noise.dustAndScratches", {{"radius", 40}}, "Dust & Scratches"},
      {"filter.noise.reduceNoise", {{"strength", 10}}, "Reduce Noise"},
      {"filter.stylize.solarize", json(), "Solarize"},
      {"filter.blur.blur", json(), "Blur"},
      {"filter.blur.blurMore", json(), "Blur More"},
      {"filter.sharpen.sharpen", json(), "Sharpen"},
      {"filter.sharpen.sharpenMore", json(), "Sharpen More"},
      {"filter.sharpen.sharpenEdges", json(), "Sharpen Edges"},
      {"filter.noise.despeckle", json(), "Despeckle"},
      {"filter.other.colorToAlpha", {{"color", "#000000"}}, "Color to Alpha"},
  };
  for (const Case& c : cases) {
    Session s = open(edged());
    const raster::Surface before = pixels(s);
    const doc::LayerId id = s.active_state()->document()->layers[0].id;
    const Reply r = s.execute(c.id, c.params);
    ASSERT_TRUE(r) << c.id << ": " << error_text(r);
    EXPECT_EQ((*r)["layer"], id.value) << c.id;
    EXPECT_TRUE((*r)["filter"].is_object()) << c.id;
    EXPECT_FALSE(pixels(s) == before) << c.id << " changed nothing";
    const auto& undo = s.active_state()->history.undo_states;
    ASSERT_EQ(undo.size(), 1u) << c.id;
    EXPECT_EQ(s.active_state()->history.current_label, c.label) << c.id;
    EXPECT_EQ(s.journal.back().id, c.id);
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(pixels(s) == before) << c.id;
  }
}

TEST(FilterRun, UnbuiltKernelsAreRefusedAsNotPartOfThisBuild) {
  Session s = open(edged());
  for (const char* id : {"filter.distort.twirl", "filter.stylize.emboss", "filter.render.relight"}) {
    const Reply r = s.execute(id, json::object());
    ASSERT_FALSE(r) << id;
    EXPECT_TRUE(r.error().is<EngineError::Unavailable>()) << id;
  }
  EXPECT_TRUE(s.is_enabled("filter.stylize.solarize"));
  // Aimed at a layer mask, the enabled test gives way to the mask check; the
  // handler still refuses.
  doc::Document d = edged();
  d.layers[0].mask = doc::LayerMask{};
  Session m = open(std::move(d));
  EXPECT_EQ(error_text(m.execute("filter.distort.twirl", json{{"target", "mask"}})),
            "this command is not part of this build yet");
  EXPECT_TRUE(m.active_state()->history.undo_states.empty());
}

TEST(FilterRun, TargetsMaskQuickMaskAndChannelInsideTheSelection) {
  for (const json& target : {json("mask"), json("quickMask"), json{{"channel", 0}}}) {
    doc::Document d = edged();
    const raster::Surface grey = raster::Surface::create({color::ColorMode::Grayscale, color::SampleType::U8, false});
    raster::Surface half = grey;
    const float one[1] = {1.0f};
    half.fill_rect(Rect{0, 0, 32, 64}, one);
    d.layers[0].mask = doc::LayerMask{};
    d.layers[0].mask->surface = half;
    d.quick_mask = doc::AlphaChannel{};
    d.quick_mask->surface = half;
    d.channels.push_back(doc::AlphaChannel{});
    d.channels[0].surface = half;
    // The selection: the top half.
    raster::Surface sel = grey;
    sel.fill_rect(Rect{0, 0, 64, 32}, one);
    d.selection = sel;
    Session s = open(std::move(d));
    const raster::Surface layer_before = pixels(s);
    ASSERT_TRUE(s.execute("filter.blur.gaussianBlur", json{{"radius", 4}, {"target", target}})) << target.dump();
    const doc::Document& after = *s.active_state()->document();
    const raster::Surface& changed = target == "mask"        ? after.layers[0].mask->surface
                                     : target == "quickMask" ? after.quick_mask->surface
                                                             : after.channels[0].surface;
    EXPECT_LT(px(changed, 32, 10)[0], 1.0f) << target.dump();  // at the edge, inside the selection
    EXPECT_GT(px(changed, 32, 10)[0], 0.0f) << target.dump();
    EXPECT_EQ(px(changed, 32, 50)[0], 0.0f) << target.dump();  // outside the selection
    EXPECT_EQ(px(changed, 31, 50)[0], 1.0f) << target.dump();
    EXPECT_TRUE(pixels(s) == layer_before) << target.dump();
    EXPECT_EQ(s.active_state()->history.undo_states.size(), 1u);
  }
}

TEST(FilterRun, EmptySelectionRecordsAStepAndChangesNothing) {
  doc::Document d = edged();
  d.selection = raster::mask::empty();
  Session s = open(std::move(d));
  const raster::Surface before = pixels(s);
  ASSERT_TRUE(s.execute("filter.blur.gaussianBlur", json{{"radius", 4}}));
  EXPECT_TRUE(pixels(s) == before);
  EXPECT_EQ(s.active_state()->history.undo_states.size(), 1u);
}

TEST(FilterRun, LocksAndLayerKinds) {
  // A pixels lock on the enclosing group names the layer itself.
  Session s = inside_locked_group();
  EXPECT_EQ(error_text(s.execute("filter.blur.gaussianBlur", json::object())),
            "Could not complete your request because the layer \"L0\" is locked");
  // A "layer" of another kind, and one the document lacks.
  const doc::LayerId group_id = s.active_state()->document()->layers[0].id;
  EXPECT_EQ(error_text(s.execute("filter.blur.gaussianBlur", json{{"layer", group_id.value}})),
            "Could not complete your request because the layer \"G\" is locked");
  EXPECT_FALSE(s.execute("filter.blur.gaussianBlur", json{{"layer", 999999}}));
  EXPECT_TRUE(s.active_state()->history.undo_states.empty());
  EXPECT_TRUE(s.journal.empty());

  Session t = open(edged());
  auto edit = t.edit("Lock", [](doc::Document& doc, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc.layers.push_back(doc::Layer::create("G", doc::GroupContent{}));
    return {};
  });
  ASSERT_TRUE(edit);
  const doc::LayerId g_id = t.active_state()->document()->layers[1].id;
  EXPECT_EQ(error_text(t.execute("filter.blur.gaussianBlur", json{{"layer", g_id.value}})), "not a pixel layer");
  // -1 and 2.5 are no layer ids: the active layer is filtered.
  const doc::LayerId active = *t.active_state()->active;
  for (const json& bad : {json(-1), json(2.5)}) {
    const Reply r = t.execute("filter.blur.gaussianBlur", json{{"layer", bad}});
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ((*r)["layer"], active.value);
  }
}

TEST(FilterRun, TransparencyLockKeepsEveryAlphaExactly) {
  doc::Document d = edged();
  auto& s0 = std::get<raster::Surface>(d.layers[0].content);
  const float clear[4] = {0.2f, 0.4f, 0.6f, 0.0f}, half[4] = {0.9f, 0.1f, 0.5f, 0.5f};
  s0.fill_rect(Rect{0, 0, 16, 64}, clear);
  s0.fill_rect(Rect{40, 0, 64, 20}, half);
  d.layers[0].locks.transparency = true;
  const raster::Surface before = s0;
  Session s = open(std::move(d));
  ASSERT_TRUE(s.execute("filter.noise.addNoise", json{{"amount", 100}, {"seed", 3}}));
  const raster::Surface& after = pixels(s);
  EXPECT_FALSE(after == before);
  for (std::int32_t y = 0; y < 64; y += 3)
    for (std::int32_t x = 0; x < 64; x += 3) ASSERT_EQ(px(after, x, y)[3], px(before, x, y)[3]) << x << "," << y;

  // keep_alpha itself: only replaced tiles are visited; other formats are left.
  raster::Surface filtered = before;
  const float opaque[4] = {0, 0, 0, 1};
  filtered.fill_rect(Rect{0, 0, 8, 8}, opaque);
  filters::keep_alpha(before, filtered);
  EXPECT_EQ(px(filtered, 2, 2), (std::vector<float>{0, 0, 0, 0}));
  raster::Surface grey = raster::Surface::create({color::ColorMode::Grayscale, color::SampleType::U8, false});
  raster::Surface grey_after = grey;
  const float g[1] = {0.5f};
  grey_after.fill_rect(Rect{0, 0, 4, 4}, g);
  filters::keep_alpha(grey, grey_after);
  EXPECT_EQ(px(grey_after, 1, 1)[0], 128.0f / 255.0f);
}

TEST(FilterRun, ColourRestrictionChangesOnlyTheTargetedComponent) {
  Session s = open(edged());
  s.active_state()->channel_view.target = ChannelTarget{ChannelTargetKind::Color, 0};
  ASSERT_TRUE(s.execute("filter.blur.gaussianBlur", json{{"radius", 4}}));
  const std::vector<float> edge = px(pixels(s), 32, 10);
  EXPECT_GT(edge[0], 0.0f);
  EXPECT_LT(edge[0], 1.0f);
  EXPECT_EQ(edge[1], 0.0f);
  EXPECT_EQ(edge[2], 0.0f);
}

TEST(FilterRun, LastFilterRepeatsTheNewestFilterOnTheCurrentLayer) {
  doc::Document d = edged();
  d.layers.push_back(doc::Layer::raster("L1", kRgba8));
  std::get<raster::Surface>(d.layers[1].content) = std::get<raster::Surface>(d.layers[0].content);
  Session s = open(std::move(d));
  const auto layer_ids = ids(*s.active_state()->document());
  ASSERT_TRUE(s.execute("filter.blur.gaussianBlur", json{{"radius", 4}, {"layer", layer_ids[0].value}}));
  ASSERT_TRUE(s.execute("select.all", json()));
  ASSERT_TRUE(s.select_layer(layer_ids[1]));
  auto last = filters::last_filter(s.journal);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->id, "filter.blur.gaussianBlur");
  EXPECT_EQ(last->params.get(), (json{{"radius", 4}}));
  const Reply r = s.execute("filter.lastFilter", json());
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ((*r)["layer"], layer_ids[1].value);
  EXPECT_EQ((*r)["filter"], (json{{"filter", "gaussianBlur"}, {"radius", 4.0}}));
  EXPECT_EQ(s.active_state()->history.current_label, "Gaussian Blur");
  EXPECT_TRUE(pixels(s, 0) == pixels(s, 1));
  EXPECT_EQ(filters::last_filter({}), std::nullopt);
}

TEST(FilterRun, SameCoalesceKeyMakesOneStep) {
  Session s = open(edged());
  ASSERT_TRUE(s.execute("filter.blur.gaussianBlur", json{{"radius", 1}, {"coalesce", "drag"}}));
  const raster::Surface first = pixels(s);
  ASSERT_TRUE(s.execute("filter.blur.gaussianBlur", json{{"radius", 3}, {"coalesce", "drag"}}));
  EXPECT_FALSE(pixels(s) == first);
  EXPECT_EQ(s.active_state()->history.undo_states.size(), 1u);
}

TEST(FilterRun, UnknownFilterAndSmartObjectRefusals) {
  Session s = open(edged());
  EXPECT_EQ(error_text(filters::run_filter(s, "filter.nothing", json::object())), "unknown filter filter.nothing");
  doc::SmartObject so;
  so.cache = raster::Surface::create(kRgba8);
  auto r = s.edit("Add", [&](doc::Document& d, std::optional<doc::LayerId>& a) -> std::expected<void, EngineError> {
    d.layers.push_back(doc::Layer::create("S", so));
    a = d.layers.back().id;
    return {};
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(error_text(s.execute("filter.blur.gaussianBlur", json::object())),
            "the smart object's contents are unavailable (missing linked file?), so it can't be re-rendered");
}

// ---- jobs on real threads ----

TEST(FilterJob, BackgroundRunRepliesWithAJobAndLandsOnPoll) {
  Session s = open(edged(600));
  const raster::Surface before = pixels(s);
  auto d = s.dispatch("filter.blur.gaussianBlur", json{{"radius", 10}}, true);
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->job());
  EXPECT_TRUE(pixels(s) == before);  // nothing changes until the completion
  // The progress seen while it runs never falls.
  std::vector<JobEvent> events;
  float seen = 0.0f;
  while (events.empty()) {
    for (const JobInfo& info : s.jobs()) {
      EXPECT_GE(info.progress, seen);
      seen = info.progress;
    }
    for (JobEvent& e : s.poll_jobs()) events.push_back(std::move(e));
  }
  ASSERT_TRUE(std::holds_alternative<JobOutcome::Done>(events[0].outcome.value));
  EXPECT_EQ(events[0].label, "Gaussian Blur");
  EXPECT_FALSE(pixels(s) == before);
  EXPECT_EQ(s.active_state()->history.current_label, "Gaussian Blur");
  EXPECT_EQ(s.journal.back().id, "filter.blur.gaussianBlur");
}

TEST(FilterJob, CancelEndsAsCancelledAndChangesNothing) {
  Session s = open(edged(4000));
  const ops::SharedDocument before = s.active_state()->document();
  auto d = s.dispatch("filter.blur.radialBlur", json{{"amount", 100}, {"quality", "best"}}, true);
  ASSERT_TRUE(d && d->job());
  ASSERT_TRUE(s.cancel_job(*d->job()));
  const std::vector<JobEvent> events = poll_until(s, 1);
  EXPECT_TRUE(std::holds_alternative<JobOutcome::Cancelled>(events[0].outcome.value));
  EXPECT_EQ(s.active_state()->document(), before);
  EXPECT_TRUE(s.active_state()->history.undo_states.empty());
  EXPECT_TRUE(s.journal.empty());
}

TEST(FilterJob, InternalFailuresAreFailedNotCancelled) {
  // The whole-source Radial Blur of a 6000 x 6000 canvas cannot be read in 16 MB.
  for (bool background : {false, true}) {
    Session s = open(edged(6000));
    const ops::SharedDocument before = s.active_state()->document();
    ::setenv("QUORVANTIS_RAM_MB", "16", 1);
    Reply r;
    if (background) {
      auto d = s.dispatch("filter.blur.radialBlur", json{{"amount", 10}}, true);
      ASSERT_TRUE(d && d->job());
      const std::vector<JobEvent> events = poll_until(s, 1);
      const auto* failed = std::get_if<JobOutcome::Failed>(&events[0].outcome.value);
      ASSERT_NE(failed, nullptr);
      EXPECT_NE(failed->message.find("Radial Blur"), std::string::npos) << failed->message;
    } else {
      r = s.execute("filter.blur.radialBlur", json{{"amount", 10}});
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is<EngineError::Failed>()) << error_text(r);
    }
    ::unsetenv("QUORVANTIS_RAM_MB");
    EXPECT_EQ(s.active_state()->document(), before);
    EXPECT_TRUE(s.active_state()->history.undo_states.empty());
    EXPECT_TRUE(s.journal.empty());
  }
}

TEST(FilterJob, ResultIsDiscardedWhenTheDocumentChanged) {
  Session s = open(edged(1500));
  auto d = s.dispatch("filter.blur.gaussianBlur", json{{"radius", 30}}, true);
  ASSERT_TRUE(d && d->job());
  ASSERT_TRUE(s.edit("Paint", [](doc::Document& doc, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc.name = "renamed";
    return {};
  }));
  const ops::SharedDocument changed = s.active_state()->document();
  EXPECT_EQ(error_text(s.wait_job(*d->job())),
            "`Gaussian Blur`: the document changed while it ran; the result was discarded");
  EXPECT_EQ(s.active_state()->document(), changed);
  EXPECT_EQ(s.active_state()->history.undo_states.size(), 1u);
}

// ---- Relight ----

TEST(Relight, ChecksItsNumbersInOrder) {
  struct Case {
    json params;
    const char* message;  // "" passes the checks
  };
  const Case cases[] = {
      {json::object(), ""},
      {{{"angle", 180}, {"softness", 1}}, ""},
      {{{"angle", -180}}, ""},
      {{{"softness", 0}}, "\"softness\" must be in 1..100"},
      {{{"angle", "45"}}, "\"angle\" must be a number"},
      {{{"elevation", nullptr}}, "\"elevation\" must be a number"},
      {{{"intensity", 1e39}}, "\"intensity\" must be finite"},
      {{{"angle", 500}, {"softness", 0}}, "\"angle\" must be in -180..180"},
      {json(nullptr), "params must be a JSON object"},
  };
  for (const Case& c : cases) {
    Session s = open(edged());
    const Reply r = filters_ext::run_relight(s, c.params);
    if (*c.message == '\0') {
      // Past the checks: the filter job runs (and meets the missing kernel).
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is<EngineError::Failed>()) << c.params.dump() << error_text(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(error_text(r), std::string("invalid parameters for `filter.render.relight`: ") + c.message)
          << c.params.dump();
    }
  }
}

TEST(Relight, EnabledRefusesALockedLayerUnlessAChannelIsTargeted) {
  Session s = inside_locked_group();
  EXPECT_EQ(filters_ext::relight_enabled(s).error(), "the layer \"L0\" is locked");
  auto qm = std::make_shared<doc::Document>(*s.active_state()->document());
  qm->quick_mask = doc::AlphaChannel{};
  s.active_state()->set_document(qm);
  EXPECT_TRUE(filters_ext::relight_enabled(s));
  Session none;
  EXPECT_EQ(filters_ext::relight_enabled(none).error(), "no document open");
}

// ---- Color to Alpha ----

TEST(ColorToAlpha, EnabledReasons) {
  struct Case {
    const char* name;
    std::function<void(doc::Document&, DocState*)> setup;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"rgb", [](doc::Document&, DocState*) {}, std::nullopt},
      {"lab", [](doc::Document& d, DocState*) { d.mode = color::ColorMode::Lab; },
       "Color to Alpha needs an RGB or Grayscale document (this one is Lab)"},
      {"cmyk", [](doc::Document& d, DocState*) { d.mode = color::ColorMode::Cmyk; },
       "Color to Alpha needs an RGB or Grayscale document (this one is Cmyk)"},
      {"quick mask", [](doc::Document& d, DocState*) { d.quick_mask = doc::AlphaChannel{}; },
       "Color to Alpha works on layer pixels, not on a channel or Quick Mask"},
      {"alpha channel",
       [](doc::Document& d, DocState* st) {
         d.channels.push_back(doc::AlphaChannel{});
         if (st) st->channel_view.target = ChannelTarget{ChannelTargetKind::Alpha, 0};
       },
       "Color to Alpha works on layer pixels, not on a channel or Quick Mask"},
      {"transparency lock", [](doc::Document& d, DocState*) { d.layers[0].locks.transparency = true; },
       "the transparency of layer \"L0\" is locked"},
      {"pixels lock", [](doc::Document& d, DocState*) { d.layers[0].locks.pixels = true; },
       "the layer \"L0\" is locked"},
      {"background",
       [](doc::Document& d, DocState*) {
         d.layers[0].name = "Background";
         d.layers[0].locks.transparency = true;
         d.layers[0].locks.position = true;
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    doc::Document d = edged();
    c.setup(d, nullptr);
    Session s = open(std::move(d));
    doc::Document ignored = edged();
    c.setup(ignored, s.active_state());
    const Enabled e = color_to_alpha_cmds::enabled(s);
    if (c.reason) {
      ASSERT_FALSE(e) << c.name;
      EXPECT_EQ(e.error(), *c.reason) << c.name;
    } else {
      EXPECT_TRUE(e) << c.name << ": " << e.error();
    }
  }
}

TEST(ColorToAlpha, RefusesMalformedValuesBeforeAnyJob) {
  const std::string prefix = "invalid parameters for `filter.other.colorToAlpha`: ";
  struct Case {
    json params;
    std::string message;  // empty: runs
  };
  const Case cases[] = {
      {json::object(), ""},
      {{{"color", {1, 0.5, 0}}}, ""},
      {{{"color", {1, 0.5, 0, 1}}}, ""},
      {{{"color", "#ff8000"}}, ""},
      {{{"color", {1, 2, 0}}}, "`color` as an array must hold 3 or 4 numbers in 0..1"},
      {{{"color", {1, 0.5}}}, "`color` must be \"#rrggbb\" or [r, g, b] in 0..1"},
      {{{"color", {1, 0.5, 0, 1, 0}}}, "`color` must be \"#rrggbb\" or [r, g, b] in 0..1"},
      {{{"color", "teal"}}, "`color` must be \"#rrggbb\", not \"teal\""},
      {{{"transparencyThreshold", 1.5}}, "`transparencyThreshold` must be in 0..1"},
      {{{"transparencyThreshold", "0.5"}}, "`transparencyThreshold` must be a number in 0..1"},
      {{{"opacityThreshold", -1}}, "`opacityThreshold` must be in 0..1"},
      {json(nullptr), "params must be a JSON object"},
  };
  for (const Case& c : cases) {
    Session s = open(edged());
    const Reply r = color_to_alpha_cmds::run(s, c.params);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << c.params.dump() << ": " << error_text(r);
    } else {
      EXPECT_EQ(error_text(r), prefix + c.message) << c.params.dump();
      EXPECT_TRUE(s.active_state()->history.undo_states.empty());
    }
  }
}

TEST(ColorToAlpha, PixelRuleAndTheBackgroundLayer) {
  doc::Document d = edged();
  auto& surface = std::get<raster::Surface>(d.layers[0].content);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f}, tint[4] = {1.0f, 0.6f, 0.2f, 1.0f};
  surface.fill_rect(Rect{0, 0, 4, 4}, grey);
  surface.fill_rect(Rect{4, 0, 8, 4}, tint);
  d.layers[0].name = "Background";
  d.layers[0].locks.transparency = true;
  d.layers[0].locks.position = true;
  Session s = open(std::move(d));
  ASSERT_TRUE(s.execute("filter.other.colorToAlpha", json{{"color", "#ffffff"}}));
  const doc::Layer& layer = s.active_state()->document()->layers[0];
  EXPECT_EQ(layer.name, "Layer 0");  // the Background became an ordinary layer
  EXPECT_FALSE(layer.locks.transparency);
  const raster::Surface& out = std::get<raster::Surface>(layer.content);
  EXPECT_EQ(px(out, 10, 10)[3], 0.0f);          // white: gone
  EXPECT_EQ(px(out, 40, 10), px(pixels(s), 40, 10));  // black: unchanged
  const std::vector<float> g = px(out, 1, 1);  // grey: half white, half black
  EXPECT_NEAR(g[0], 0.0f, 1.0f / 255);
  EXPECT_NEAR(g[3], 0.5f, 1.0f / 255);
  const std::vector<float> t = px(out, 5, 1);  // share 0.8 from blue: colour scaled back
  EXPECT_NEAR(t[3], 0.8f, 1.0f / 255);
  EXPECT_NEAR(t[1], 0.5f, 1.0f / 255);
  EXPECT_NEAR(t[2], 0.0f, 1.0f / 255);
}

// ---- Displace's map ----

std::string png_file(const TempDir& dir, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> data(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i * 7) % 256);
  auto img = codecs::Image::from_raw(w, h, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, std::move(data));
  auto bytes = codecs::encode(*img, codecs::Format::Png, codecs::EncodeOptions{});
  const std::string path = (dir.path / "map.png").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<std::streamsize>(bytes->size()));
  return path;
}

TEST(DisplaceMap, FromFilesAndOpenDocuments) {
  TempDir dir;
  const std::string png = png_file(dir, 12, 7);
  doc::Document map_doc = edged(16);
  map_doc.name = "map";
  auto& l = map_doc.layers;
  l.push_back(doc::Layer::raster("Small", kRgba8));
  const float red[4] = {1, 0, 0, 1};
  std::get<raster::Surface>(l.back().content).fill_rect(Rect{5, 5, 15, 25}, red);
  l.push_back(doc::Layer::raster("Empty", kRgba8));
  const doc::LayerId small = l[1].id, empty = l[2].id;
  Session s = open(edged());
  s.add_document(std::move(map_doc), std::string("/maps/map.ambl"));

  struct Case {
    const char* name;
    json params;
    std::optional<Rect> rect;  // none: the message below
    std::string message;
  };
  const Case cases[] = {
      {"png", {{"mapPath", png}}, Rect{0, 0, 12, 7}, ""},
      {"path wins", {{"mapPath", png}, {"mapDocument", 1}}, Rect{0, 0, 12, 7}, ""},
      {"empty path, index", {{"mapPath", ""}, {"mapDocument", 0}}, Rect{0, 0, 64, 64}, ""},
      {"by name", {{"mapDocument", "map"}}, Rect{0, 0, 16, 16}, ""},
      {"by path", {{"mapDocument", "/maps/map.ambl"}}, Rect{0, 0, 16, 16}, ""},
      {"layer bounds", {{"mapDocument", 1}, {"mapLayer", small.value}}, Rect{5, 5, 15, 25}, ""},
      {"empty layer", {{"mapDocument", 1}, {"mapLayer", empty.value}}, Rect{0, 0, 16, 16}, ""},
      {"layer as text", {{"mapDocument", 1}, {"mapLayer", "2"}}, Rect{0, 0, 16, 16}, ""},
      {"path in other case", {{"mapDocument", "/maps/MAP.ambl"}}, std::nullopt, "displacement map document not found"},
      {"fraction", {{"mapDocument", 1.0}}, std::nullopt, "displacement map document not found"},
      {"negative", {{"mapDocument", -1}}, std::nullopt, "displacement map document not found"},
      {"past the end", {{"mapDocument", 2}}, std::nullopt, "displacement map document not found"},
      {"nothing", json::object(), std::nullopt, "Displace needs a displacement map: pass `mapPath` or `mapDocument`"},
      {"not an object", json::array(), std::nullopt,
       "Displace needs a displacement map: pass `mapPath` or `mapDocument`"},
  };
  for (const Case& c : cases) {
    auto r = filters_ext::resolve(s, c.params);
    if (c.rect) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      EXPECT_EQ((*r)->rect, *c.rect) << c.name;
      EXPECT_EQ((*r)->channels, 4u);
      EXPECT_EQ((*r)->data.size(), (*r)->rect.area() * 4) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
  }
}

TEST(DisplaceMap, UnreadableFilesFailWithoutBlocking) {
  TempDir dir;
  const std::string fifo = (dir.path / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = (dir.path / "big.png").string();
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 65ll << 20), 0);
    ::close(fd);
  }
  const std::string junk = (dir.path / "junk.png").string();
  std::ofstream(junk) << "not an image";
  Session s = open(edged());
  const std::pair<std::string, std::string> cases[] = {
      {fifo, "cannot read displacement map `" + fifo + "`: not a regular file"},
      {"/dev/zero", "cannot read displacement map `/dev/zero`: not a regular file"},
      {big, "cannot read displacement map `" + big + "`: larger than 64 MiB"},
      {(dir.path / "missing.png").string(), "cannot read displacement map `" + (dir.path / "missing.png").string() + "`: "},
      {junk, "cannot open displacement map `" + junk + "`: "},
  };
  for (const auto& [path, message] : cases) {
    auto r = filters_ext::resolve(s, json{{"mapPath", path}, {"mapDocument", 0}});
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(r.error().message().starts_with(message)) << r.error().message();
  }
}

// ---- loose surfaces ----

TEST(LooseSurface, FamiliesInOrder) {
  const doc::Document d = edged();
  const raster::Surface& src = std::get<raster::Surface>(d.layers[0].content);
  const Rect canvas{0, 0, 64, 64};
  EXPECT_FALSE(filters::apply_filter_to_surface("layer.new", json::object(), src, canvas, nullptr, canvas));
  auto inverted = filters::apply_filter_to_surface("image.adjustments.invert", json::object(), src, canvas, nullptr, canvas);
  ASSERT_TRUE(inverted);
  EXPECT_EQ(px(*inverted, 1, 1), (std::vector<float>{0, 0, 0, 1}));
  auto sh = filters::apply_filter_to_surface("image.adjustments.shadowsHighlights", json{{"shadowsAmount", 80}}, src,
                                             canvas, nullptr, canvas);
  EXPECT_TRUE(sh);
  auto blurred = filters::apply_filter_to_surface("filter.blur.gaussianBlur", json{{"radius", 3}}, src, canvas, nullptr,
                                                  canvas);
  ASSERT_TRUE(blurred);
  EXPECT_GT(px(*blurred, 32, 5)[0], 0.0f);
  EXPECT_LT(px(*blurred, 31, 5)[0], 1.0f);
  EXPECT_TRUE(px(src, 32, 5)[0] == 0.0f);  // the input is never modified
  // Content beyond the canvas is filtered too (a smart object larger than it).
  const Rect small{0, 0, 16, 16};
  auto wide = filters::apply_filter_to_surface("filter.blur.gaussianBlur", json{{"radius", 3}}, src, canvas, nullptr, small);
  ASSERT_TRUE(wide);
  EXPECT_GT(px(*wide, 32, 40)[0], 0.0f);
}

}  // namespace filters_test
}  // namespace qv_engine
