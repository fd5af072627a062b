// View synchronisation: views, detached windows and caches follow the
// session's documents through opens, closes, reorders and replaced
// documents; stale gestures and mask targets are dropped; and a call with
// nothing changed allocates nothing.

#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "app_harness.h"

namespace quorvantis::ui {
namespace {

using namespace test_support;

// Zooms of the views, in order.
std::vector<float> zooms(const QuorvantisApp& app) {
  std::vector<float> out;
  for (const state::View& v : app.state.views) out.push_back(v.zoom);
  return out;
}

// Three documents whose views have the zooms 1, 2 and 3, and a detached
// window for the first and for the third.
struct ThreeDocs {
  AppHarness h;
  ThreeDocs() {
    for (const char* name : {"A", "B", "C"}) h.session().add_document(small_document(name), std::nullopt);
    h.app().sync_views();
    for (std::size_t i = 0; i < 3; ++i) h.app().state.views[i].zoom = static_cast<float>(i + 1);
    h.app().state.windows = {state::DocWindow{1, 0, {}, true}, state::DocWindow{2, 2, {}, true}};
  }
};

TEST(SyncViews, ViewsAndWindowsFollowTheirDocuments) {
  const struct {
    const char* what;
    void (*change)(engine::Session&);
    std::vector<float> zooms;
    std::vector<std::size_t> window_docs;
  } cases[] = {
      {"nothing changed", [](engine::Session&) {}, {1, 2, 3}, {0, 2}},
      {"a fourth document opens", [](engine::Session& s) { s.add_document(small_document("D"), std::nullopt); },
       {1, 2, 3, 1}, {0, 2}},
      {"the first closes", [](engine::Session& s) { ASSERT_TRUE(s.close(0).has_value()); }, {2, 3}, {1}},
      {"the last closes", [](engine::Session& s) { ASSERT_TRUE(s.close(2).has_value()); }, {1, 2}, {0}},
      {"the first moves to the end", [](engine::Session& s) { s.move_document(0, 2); }, {2, 3, 1}, {2, 1}},
  };
  for (const auto& c : cases) {
    ThreeDocs t;
    c.change(t.h.session());
    t.h.app().sync_views();
    EXPECT_EQ(zooms(t.h.app()), c.zooms) << c.what;
    std::vector<std::size_t> docs;
    for (const state::DocWindow& w : t.h.app().state.windows) docs.push_back(w.document);
    EXPECT_EQ(docs, c.window_docs) << c.what;
    const state::View& last = t.h.app().state.views.back();
    if (c.zooms.size() == 4) { EXPECT_TRUE(last.fit_pending) << "a new view fits its document"; }
  }
}

TEST(SyncViews, CachesOfClosedDocumentsAreReleased) {
  ThreeDocs t;
  QuorvantisApp& app = t.h.app();
  const doc::DocId a = t.h.session().docs[0].document()->id;
  const doc::DocId b = t.h.session().docs[1].document()->id;
  app.canvas_caches[{a, 0}];
  app.canvas_caches[{b, 0}];
  app.navigator_textures[a];
  app.channel_view_caches[a];
  app.channel_view_caches[b];
  ASSERT_TRUE(t.h.session().close(0).has_value());
  app.sync_views();
  EXPECT_EQ(app.canvas_caches.size(), 1u);
  EXPECT_EQ(app.canvas_caches.begin()->first.first, b);
  EXPECT_TRUE(app.navigator_textures.empty());
  EXPECT_EQ(app.channel_view_caches.size(), 1u);
}

TEST(SyncViews, ThumbnailsOfDeletedLayersGoWhenTheDocumentIsReplaced) {
  AppHarness h;
  QuorvantisApp& app = h.app();
  h.session().add_document(small_document("A", 3), std::nullopt);
  app.sync_views();
  const std::vector<doc::Layer>& layers = h.session().docs[0].document()->layers;
  const doc::LayerId kept = layers[0].id;
  const doc::LayerId deleted = layers[2].id;
  app.layer_thumbnails[{kept, 0}];
  app.layer_thumbnails[{kept, 1}];  // a mask thumbnail of a layer without a mask
  app.layer_thumbnails[{deleted, 0}];
  app.sync_views();
  EXPECT_EQ(app.layer_thumbnails.size(), 3u) << "nothing changed: the thumbnails are left alone";
  auto r = h.session().edit("Delete Layer", [&](doc::Document& d, std::optional<doc::LayerId>&)
                                                -> std::expected<void, engine::EngineError> {
    d.layers.pop_back();
    return {};
  });
  ASSERT_TRUE(r.has_value());
  app.sync_views();
  ASSERT_EQ(app.layer_thumbnails.size(), 1u);
  EXPECT_EQ(app.layer_thumbnails.begin()->first, (std::pair<doc::LayerId, std::uint8_t>{kept, 0}));
}

TEST(SyncViews, StaleLassoGesturesAreAbandoned) {
  const struct {
    const char* what;
    state::Tool tool;
    bool other_document;  // the segment belongs to the other document
    bool kept;
  } cases[] = {
      {"Lasso on its document", state::Tool::Lasso, false, true},
      {"switched to the Brush", state::Tool::Brush, false, false},
      {"switched documents", state::Tool::Lasso, true, false},
  };
  for (const auto& c : cases) {
    AppHarness h;
    h.session().add_document(small_document("A"), std::nullopt);
    h.session().add_document(small_document("B"), std::nullopt);
    const doc::DocId segment_doc = h.session().docs[c.other_document ? 0 : 1].document()->id;
    h.app().state.tool = c.tool;
    canvas::Drag lasso_drag;
    lasso_drag.points = {{1.0, 2.0, 1.0}};
    lasso_drag.lasso = canvas::LassoSegment{segment_doc};
    h.app().gesture = lasso_drag;
    h.app().sync_views();
    EXPECT_EQ(h.app().gesture.has_value(), c.kept) << c.what;
  }
}

TEST(SyncViews, VectorMaskTargetNeedsAVectorMaskOnTheActiveLayer) {
  AppHarness h;
  h.session().add_document(small_document("A"), std::nullopt);
  h.app().state.vector_mask_target = true;
  h.app().sync_views();
  EXPECT_FALSE(h.app().state.vector_mask_target) << "the active raster layer has no vector mask";
}

TEST(SyncViews, NothingChangedAllocatesNothing) {
  AppHarness h;
  for (int i = 0; i < 20; ++i) h.session().add_document(small_document("D" + std::to_string(i), 100), std::nullopt);
  h.app().sync_views();
  AllocationCount count;
  for (int i = 0; i < 10; ++i) h.app().sync_views();
  EXPECT_EQ(count.count(), 0);
}

}  // namespace
}  // namespace quorvantis::ui
