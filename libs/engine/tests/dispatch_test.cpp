// Dispatch: the refusal ladder, the parameters handlers receive, floating
// pixels, editing with coalescing, undo and redo, and the after-command step.

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "quorvantis/raster/mask.h"

namespace qv_engine {
namespace {

std::string error_of(Session& s, std::string_view id, const json& params) {
  auto r = s.dispatch(id, params, false);
  return r ? std::string("ok") : r.error().message();
}

// A document whose active layer sits in a hidden group, a current floating
// piece and a blocked job on it: every check has a reason to refuse.
struct Ladder {
  Session s = test_session();
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  doc::LayerId inner;

  Ladder() {
    doc::Document d = document(1);
    doc::Layer group = doc::Layer::create("G", doc::GroupContent{});
    group.visible = false;
    group.group()->children.push_back(doc::Layer::raster("inner", kRgba8));
    inner = group.group()->children[0].id;
    d.layers.push_back(std::move(group));
    d.selection = raster::mask::empty();
    s.add_document(std::move(d), std::nullopt);
    probe_starts_job(gate);
    EXPECT_TRUE(s.dispatch("test.cmd", json::object(), true)->job());
    probe().run = nullptr;
    s.active_state()->active = inner;
    s.active_state()->floating = FloatingPiece{std::make_shared<CutParts>(), s.active_state()->revision};
    s.services.drop_floating = [](Session&) -> std::expected<void, EngineError> {
      return std::unexpected(failed("the floating piece cannot be dropped"));
    };
    s.authorize = [](std::string_view, const json&) -> std::expected<void, EngineError> {
      return std::unexpected(failed("not authorised"));
    };
    probe().refusal = "no selection";
  }
  ~Ladder() {
    gate->open();
    s.cancel_all_jobs();
  }
};

TEST(Dispatch, RefusalLadder) {
  Ladder l;
  Session& s = l.s;
  // Each step removes the reason of the refusal above it.
  EXPECT_EQ(error_of(s, "no.such", json::array()), "unknown command `no.such`");
  for (const json& p : {json::array(), json(3), json("x"), json(true)})
    EXPECT_EQ(error_of(s, "paint.stroke", p), "invalid parameters for `paint.stroke`: params must be a JSON object");
  EXPECT_EQ(error_of(s, "paint.stroke", json()), "not authorised");
  s.authorize = nullptr;
  EXPECT_EQ(error_of(s, "paint.stroke", json()), "the floating piece cannot be dropped");
  s.active_state()->floating.reset();
  EXPECT_EQ(error_of(s, "paint.stroke", json()), "command `paint.stroke` is not available right now: no selection");
  probe().refusal.reset();
  EXPECT_EQ(error_of(s, "paint.stroke", json()),
            "command `paint.stroke` is not available right now: \u201cBlur\u201d is still running on this document; "
            "wait for it to finish or cancel it (Esc)");
  EXPECT_EQ(error_of(s, "test.query", json()), "ok");  // not recordable: no conflict
  EXPECT_EQ(error_of(s, "view.test", json()), "ok");
  s.cancel_all_jobs();
  EXPECT_EQ(error_of(s, "paint.stroke", json()), "Could not complete your request because the target layer is hidden.");
  EXPECT_EQ(error_of(s, "test.cmd", json()), "ok");  // not a painting command
  s.active_state()->active = ids(*s.active_state()->document())[0];
  EXPECT_EQ(error_of(s, "paint.stroke", json()), "ok");
  EXPECT_EQ(probe().calls, 5);  // with the command that started the job
}

TEST(Dispatch, EnablementWithoutDispatch) {
  Ladder l;
  Session& s = l.s;
  EXPECT_EQ(s.disabled_reason_with("no.such", json()), "unknown command `no.such`");
  EXPECT_EQ(s.disabled_reason_with("paint.stroke", json()), "no selection");
  probe().refusal.reset();
  EXPECT_EQ(s.disabled_reason_with("paint.stroke", json()),
            "\u201cBlur\u201d is still running on this document; wait for it to finish or cancel it (Esc)");
  EXPECT_TRUE(s.is_enabled("view.test"));
  s.cancel_all_jobs();
  // Hidden targets, floating pixels and authorisation are dispatch's checks.
  EXPECT_TRUE(s.is_enabled("paint.stroke"));

  // Aimed at the layer mask, a mask-capable command needs a mask, whatever its own test says.
  probe().refusal = "own test";
  s.active_state()->active = ids(*s.active_state()->document())[0];
  EXPECT_EQ(s.disabled_reason_with("image.adjustments.curves", json{{"target", "mask"}}),
            "the active layer has no layer mask");
  EXPECT_EQ(s.disabled_reason_with("test.cmd", json{{"target", "mask"}}), "own test");
  s.authorize = nullptr;
  s.active_state()->floating.reset();
  ASSERT_TRUE(s.edit("Add Mask", [](doc::Document& d, std::optional<doc::LayerId>& a) -> std::expected<void, EngineError> {
    d.layer_mut(*a)->mask = doc::LayerMask::reveal_all();
    return {};
  }));
  EXPECT_EQ(s.disabled_reason_with("image.adjustments.curves", json{{"target", "mask"}}), std::nullopt);
}

TEST(Dispatch, HandlersSeeTheAugmentedParameters) {
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  const struct {
    const char* id;
    const char* params;
    const char* seen;
  } cases[] = {
      {"image.adjustments.curves", "null", R"({"__kind":"curves"})"},
      {"layer.newAdjustmentLayer.levels", R"({"a":1})", R"({"__kind":"levels","a":1})"},
      {"test.cmd", "null", "null"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(s.dispatch(c.id, json::parse(c.params), false));
    EXPECT_EQ(probe().last_params, json::parse(c.seen)) << c.id;
    // The journal keeps the caller's parameters.
    EXPECT_EQ(s.journal.back().id, c.id);
    EXPECT_EQ(s.journal.back().params.get(), json::parse(c.params));
  }
  doc::Document d = *s.active_state()->document();
  d.channels.push_back(doc::AlphaChannel{});
  s.active_state()->set_document(std::make_shared<const doc::Document>(std::move(d)));
  s.active_state()->channel_view.target = ChannelTarget{ChannelTargetKind::Alpha, 0};
  ASSERT_TRUE(s.dispatch("paint.stroke", json(), false));
  EXPECT_EQ(probe().last_params, json::parse(R"({"target":{"channel":0}})"));
  EXPECT_TRUE(s.journal.back().params.is_null());
  ASSERT_TRUE(s.dispatch("test.query", json(), false));
  EXPECT_EQ(s.journal.back().id, "paint.stroke");  // not recordable: not journalled
}

TEST(Dispatch, SmartFilterCommandsTestTheNamedLayer) {
  Session s = test_session();
  s.add_document(document(2), std::nullopt);
  const auto l = ids(*s.active_state()->document());
  ASSERT_TRUE(s.dispatch("layer.smartFilter.test", json{{"layer", l[0].value}}, false));
  EXPECT_EQ(probe().active_seen, l[0]);
  EXPECT_EQ(s.active_state()->active, l[1]);
  ASSERT_TRUE(s.dispatch("layer.smartFilter.test", json{{"layer", 999999}}, false));
  EXPECT_EQ(probe().active_seen, l[1]);
}

TEST(Dispatch, FloatingPixels) {
  Session s = test_session();
  doc::Document d = document(1);
  d.selection = raster::mask::empty();
  s.add_document(std::move(d), std::nullopt);
  const doc::LayerId layer = ids(*s.active_state()->document())[0];
  ASSERT_TRUE(paint(s, layer, 0, 1.0f));
  int drops = 0;
  s.services.drop_floating = [&](Session& session) -> std::expected<void, EngineError> {
    ++drops;
    session.active_state()->floating.reset();
    return {};
  };
  DocState& st = *s.active_state();
  const auto lift = [&] { st.floating = FloatingPiece{std::make_shared<CutParts>(), st.revision}; };

  lift();
  auto r = s.dispatch("edit.undo", json(), false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reply()->get(), json::parse(R"({"floating":"returned"})"));
  EXPECT_FALSE(st.floating);
  EXPECT_EQ(st.history.undo_states.size(), 1u);

  lift();
  ASSERT_TRUE(s.dispatch("view.test", json(), false));
  ASSERT_TRUE(s.dispatch("select.drop", json(), false));
  EXPECT_TRUE(st.floating);
  ASSERT_TRUE(s.dispatch("test.cmd", json(), false));
  EXPECT_EQ(drops, 1);
  EXPECT_FALSE(st.floating);

  // A stale piece is discarded, not committed.
  st.floating = FloatingPiece{std::make_shared<CutParts>(), st.revision - 1};
  ASSERT_TRUE(s.dispatch("test.cmd", json(), false));
  EXPECT_EQ(drops, 1);
  EXPECT_FALSE(st.floating);

  r = s.dispatch("edit.undo", json(), false);
  EXPECT_EQ(r->reply()->get(), json(true));
  EXPECT_EQ(s.dispatch("edit.undo", json(), false).error().message(),
            "command `edit.undo` is not available right now: nothing to undo");
}

TEST(Edit, CoalescingAndRevision) {
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  const doc::LayerId layer = ids(*s.active_state()->document())[0];
  DocState& st = *s.active_state();

  auto drag = [&](float v, std::string label) {
    probe().run = [=](Session& session, const json&) { return paint(session, layer, 0, v, label); };
    ASSERT_TRUE(s.dispatch("test.cmd", json{{"coalesce", "drag-1"}}, false));
  };
  drag(0.2f, "Brush");
  drag(0.4f, "Brush 2");
  EXPECT_EQ(st.history.undo_states.size(), 1u);
  EXPECT_EQ(st.history.current_label, "Brush");
  EXPECT_EQ(st.revision, 3u);
  EXPECT_EQ(s.coalesce, std::nullopt);  // only while the handler runs

  EXPECT_TRUE(s.undo());
  EXPECT_EQ(st.last_coalesce, std::nullopt);
  drag(0.6f, "Brush 3");
  EXPECT_EQ(st.history.undo_states.size(), 1u);
  EXPECT_EQ(st.history.current_label, "Brush 3");
  EXPECT_TRUE(st.history.redo_states.empty());
  drag(0.8f, "Brush 4");
  EXPECT_EQ(st.history.undo_states.size(), 1u);

  // A failing edit changes nothing.
  const std::uint64_t revision = st.revision;
  const SharedDocument shown = st.document();
  auto r = s.edit("Fail", [](doc::Document& d, std::optional<doc::LayerId>& a) -> std::expected<int, EngineError> {
    d.layers.clear();
    a.reset();
    return std::unexpected(failed("nope"));
  });
  EXPECT_EQ(r.error().message(), "nope");
  EXPECT_EQ(st.revision, revision);
  EXPECT_EQ(st.document(), shown);
  auto ok = s.edit("Count", [](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<int, EngineError> {
    return static_cast<int>(d.layers.size());
  });
  EXPECT_EQ(ok.value(), 1);
  EXPECT_EQ(st.revision, revision + 1);
  EXPECT_EQ(st.history.current_label, "Count");

  // Undo with nothing left still clears the coalesce key.
  while (s.undo()) {
  }
  st.last_coalesce = "x";
  EXPECT_FALSE(s.undo());
  EXPECT_EQ(st.last_coalesce, std::nullopt);
}

TEST(Edit, UndoAndRedoRestoreTheLayerSelection) {
  Session s = test_session();
  s.add_document(document(3), std::nullopt);
  const auto l = ids(*s.active_state()->document());
  DocState& st = *s.active_state();
  st.selected = {l[1], l[2]};
  // The edit removes the top layer and makes the bottom one active.
  ASSERT_TRUE(s.edit("Delete", [&](doc::Document& d, std::optional<doc::LayerId>& a) -> std::expected<void, EngineError> {
    d.remove(l[2]);
    a = l[0];
    return {};
  }));
  EXPECT_EQ(st.active, l[0]);
  EXPECT_EQ(st.selected, std::vector<doc::LayerId>{l[0]});

  EXPECT_TRUE(s.undo());
  EXPECT_EQ(st.active, l[2]);
  EXPECT_EQ(st.selected, (std::vector<doc::LayerId>{l[1], l[2]}));
  EXPECT_EQ(st.document()->layers.size(), 3u);
  EXPECT_EQ(st.damage, Damage::whole_document());
  EXPECT_TRUE(s.redo());
  EXPECT_EQ(st.active, l[0]);
  EXPECT_EQ(st.document()->layers.size(), 2u);
  EXPECT_FALSE(s.redo());
  EXPECT_EQ(st.revision, 4u);
  EXPECT_TRUE(st.has_unsaved_changes());
}

TEST(Dispatch, AbnormalEndPutsTheDocumentBack) {
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  const doc::LayerId layer = ids(*s.active_state()->document())[0];
  DocState& st = *s.active_state();
  std::string logged;
  s.services.log_internal_error = [&](std::string_view id, std::string_view what) {
    logged = std::string(id) + ": " + std::string(what);
  };
  ASSERT_TRUE(paint(s, layer, 0, 0.5f, "First"));
  const SharedDocument before = st.document();
  const std::uint64_t revision = st.revision;
  const std::uint64_t serial = st.serial();

  probe().run = [&](Session& session, const json&) -> Reply {
    EXPECT_TRUE(paint(session, layer, 1, 1.0f, "Second"));
    EXPECT_TRUE(session.undo());
    EXPECT_TRUE(paint(session, layer, 2, 1.0f, "Third"));
    throw std::runtime_error("boom");
  };
  EXPECT_EQ(error_of(s, "test.cmd", json{{"coalesce", "k"}}),
            "`test.cmd` failed with an internal error (logged); the document is unchanged");
  EXPECT_EQ(logged, "test.cmd: boom");
  EXPECT_EQ(st.document(), before);
  EXPECT_EQ(st.revision, revision);
  EXPECT_EQ(st.serial(), serial);
  EXPECT_EQ(st.history.entries(), (std::vector<std::string>{"Open", "First"}));
  EXPECT_TRUE(st.history.redo_states.empty());
  EXPECT_EQ(s.coalesce, std::nullopt);
  EXPECT_TRUE(s.journal.empty());
  // The history still works after the restore.
  EXPECT_TRUE(s.undo());
  EXPECT_EQ(st.history.entries(), std::vector<std::string>{"Open"});
}

TEST(AfterCommand, FadeRecord) {
  Session s = test_session();
  s.add_document(document(1), std::nullopt);
  const doc::LayerId layer = ids(*s.active_state()->document())[0];
  DocState& st = *s.active_state();

  probe().run = [&](Session& session, const json&) { return paint(session, layer, 0, 1.0f, "Gaussian Blur"); };
  ASSERT_TRUE(s.dispatch("filter.test", json(), false));
  ASSERT_TRUE(s.edit_state.fade);
  EXPECT_EQ(*s.edit_state.fade, (FadeRecord{"Gaussian Blur", st.document()->id, st.revision, layer, false}));

  probe().run = [&](Session& session, const json&) -> Reply {
    auto r = session.edit("Mask Blur", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
      d.layer_mut(layer)->mask = doc::LayerMask::hide_all();
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return json(nullptr);
  };
  ASSERT_TRUE(s.dispatch("filter.test", json(), false));
  EXPECT_EQ(s.edit_state.fade->label, "Mask Blur");
  EXPECT_TRUE(s.edit_state.fade->mask);

  // Not fadeable: the record stays.
  probe().run = [&](Session& session, const json&) { return paint(session, layer, 0, 0.0f, "Other"); };
  ASSERT_TRUE(s.dispatch("test.cmd", json(), false));
  EXPECT_EQ(s.edit_state.fade->label, "Mask Blur");
}

TEST(AfterCommand, LayerSlicesFollowTheirLayers) {
  Session s = test_session();
  doc::Document d = document(1);
  const doc::LayerId layer = d.layers[0].id;
  doc::slices::Slice follows;
  follows.origin = doc::slices::SliceOrigin::Layer;
  follows.layer = layer;
  follows.outsets = {1, 2, 3, 4};  // top, left, bottom, right
  doc::slices::Slice orphan = follows;
  orphan.layer = doc::LayerId{999999};
  doc::slices::Slice user;
  user.rect = {5, 5, 6, 6};
  d.slices.list = {follows, orphan, user};
  s.add_document(std::move(d), std::nullopt);

  probe().run = [&](Session& session, const json&) { return paint(session, layer, 10, 1.0f); };
  ASSERT_TRUE(s.dispatch("test.cmd", json(), false));
  const auto& list = s.active_state()->document()->slices.list;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].rect, (geom::Rect{8, -1, 15, 4}));
  EXPECT_EQ(list[1].rect, (geom::Rect{5, 5, 6, 6}));
}

struct FakeStore : PresetStore {
  int syncs = 0;
  int action_syncs = 0;
  void sync(const std::vector<BrushPreset>&) override { ++syncs; }
  void sync_actions(const ActionState&, std::uint64_t) override { ++action_syncs; }
};

TEST(AfterCommand, EventsStoreAndJournal) {
  Session s = test_session();
  std::vector<std::string> events;
  s.services.fire_event = [&](Session&, std::string_view e) { events.emplace_back(e); };
  auto store = std::make_unique<FakeStore>();
  FakeStore* fake = store.get();
  s.preset_store = std::move(store);
  s.services.coalesce_journal = [](Session& session, std::string_view, const json& p) {
    return !session.journal.empty() && p.is_object() && p.contains("merge");
  };

  ASSERT_TRUE(s.dispatch("file.new", json(), false));
  ASSERT_TRUE(s.dispatch("test.cmd", json{{"merge", true}}, false));
  s.tools.preset_revision = 3;
  ASSERT_TRUE(s.dispatch("test.query", json(), false));
  EXPECT_EQ(events, std::vector<std::string>{"newDocument"});
  EXPECT_EQ(fake->syncs, 2);  // revision 0 first, then 3
  EXPECT_EQ(fake->action_syncs, 3);
  ASSERT_EQ(s.journal.size(), 1u);
  EXPECT_EQ(s.journal[0].id, "file.new");
}

TEST(AfterCommand, MaskViewFollowsTheActiveLayer) {
  Session s = test_session();
  s.add_document(document(2), std::nullopt);
  const auto l = ids(*s.active_state()->document());
  DocState& st = *s.active_state();
  ASSERT_TRUE(s.edit("Mask", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    d.layer_mut(l[1])->mask = doc::LayerMask::reveal_all();
    return {};
  }));
  st.mask_view = MaskView{l[1], MaskViewMode::Overlay};
  ASSERT_TRUE(s.dispatch("test.query", json(), false));
  EXPECT_EQ(st.shown_mask_view(), MaskViewMode::Overlay);
  st.active = l[0];
  ASSERT_TRUE(s.dispatch("test.query", json(), false));
  EXPECT_FALSE(st.mask_view);
}

TEST(HiddenTarget, Refusal) {
  Session s = test_session();
  doc::Document d = document(0);
  doc::Layer group = doc::Layer::create("G", doc::GroupContent{});
  group.visible = false;
  group.group()->children.push_back(doc::Layer::raster("inner", kRgba8));
  const doc::LayerId inner = group.group()->children[0].id;
  d.layers.push_back(std::move(group));
  d.layers.push_back(doc::Layer::raster("top", kRgba8));
  d.channels.push_back(doc::AlphaChannel{});
  const doc::LayerId top = d.layers[1].id;
  s.add_document(std::move(d), std::nullopt);
  s.active_state()->active = inner;
  const std::string hidden = "Could not complete your request because the target layer is hidden.";
  const struct {
    const char* id;
    json params;
    std::optional<std::string> refusal;
  } cases[] = {
      {"paint.stroke", json(), hidden},
      {"paint.stroke", json{{"target", "mask"}}, hidden},
      {"paint.stroke", json{{"target", {{"channel", 0}}}}, std::nullopt},
      {"paint.stroke", json{{"target", "quickMask"}}, std::nullopt},
      {"paint.stroke", json{{"layer", top.value}}, std::nullopt},
      {"paint.stroke", json{{"layer", 999999}}, std::nullopt},
      {"layer.translate", json(), hidden},
      {"paint.burnish", json(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hidden_target::refusal(s, c.id, c.params), c.refusal) << c.params.dump();
}

}  // namespace
}  // namespace qv_engine
