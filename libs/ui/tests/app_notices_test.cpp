// Notices: which one a fourth notice pushes out, the reports built on them
// (I/O warnings, slow redraws, the file-drop guidance), and the cards drawn
// at the bottom right with their dismissal.

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "frame_harness.h"

namespace quorvantis::ui {
namespace {

using namespace test_support;

std::vector<std::string> titles(const QuorvantisApp& app) {
  std::vector<std::string> out;
  for (const notices::Notice& n : app.state.notices) out.push_back(n.title);
  return out;
}

TEST(Notices, AFourthNoticePushesOutTheOldestWithoutAKey) {
  const struct {
    const char* what;
    std::vector<bool> keyed;  // per notice posted, in order
    std::vector<std::string> kept;
  } cases[] = {
      {"no keys", {false, false, false, false}, {"1", "2", "3"}},
      {"the oldest has a key", {true, false, false, false}, {"0", "2", "3"}},
      {"all four have keys", {true, true, true, true}, {"1", "2", "3"}},
      {"only the new one lacks a key", {true, true, true, false}, {"0", "1", "2"}},
  };
  for (const auto& c : cases) {
    AppHarness h;
    for (std::size_t i = 0; i < c.keyed.size(); ++i)
      notices::post(h.app(), std::to_string(i), {}, false,
                    c.keyed[i] ? std::optional<std::string>("key" + std::to_string(i)) : std::nullopt);
    EXPECT_EQ(titles(h.app()), c.kept) << c.what;
  }
}

TEST(Notices, IdentifiersComeFromTheSharedCounter) {
  AppHarness h;
  const std::uint64_t dialog = h.app().state.open_dialog(state::DialogKind::About, base::JsonValue::object());
  const std::uint64_t a = notices::post(h.app(), "Same", {}, false);
  const std::uint64_t b = notices::post(h.app(), "Same", {}, false);
  EXPECT_EQ(a, dialog + 1);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(titles(h.app()), (std::vector<std::string>{"Same", "Same"}));
  notices::remove(h.app(), a);
  ASSERT_EQ(h.app().state.notices.size(), 1u);
  EXPECT_EQ(h.app().state.notices[0].id, b);
}

TEST(Notices, IoWarningsReportOneOrMany) {
  const struct {
    std::vector<std::string> warnings;
    std::string status;
    std::string title;
  } cases[] = {
      {{"effects dropped"}, "Opened a.psd: effects dropped", "Opened a.psd with 1 warning"},
      {{"effects dropped", "text rasterized"}, "Opened a.psd with 2 warnings: effects dropped …",
       "Opened a.psd with 2 warnings"},
  };
  for (const auto& c : cases) {
    AppHarness h;
    notices::io_warnings(h.app(), "Opened a.psd", c.warnings);
    EXPECT_EQ(h.app().state.status, c.status);
    EXPECT_TRUE(h.app().state.status_error);
    ASSERT_EQ(h.app().state.notices.size(), 1u);
    EXPECT_EQ(h.app().state.notices[0].title, c.title);
    EXPECT_EQ(h.app().state.notices[0].lines, c.warnings);
    EXPECT_FALSE(h.app().state.notices[0].error);
  }
  AppHarness quiet;
  notices::io_warnings(quiet.app(), "Opened a.psd", {});
  EXPECT_TRUE(quiet.app().state.notices.empty());
  EXPECT_EQ(quiet.app().state.status, "");
}

TEST(Notices, SlowRedrawsAreExplainedOncePerDocument) {
  const struct {
    const char* what;
    double ms;
    std::optional<std::string> reason;
    std::vector<std::string> lines;  // none posted when empty
  } cases[] = {
      {"just fast enough", 999.9, std::nullopt, {}},
      {"not a number", std::nan(""), std::nullopt, {}},
      {"one second", 1000.0, std::nullopt,
       {"This redraw took 1.0 s on the CPU.",
        "Edits that change the whole document, such as a layer's blend mode, opacity or visibility, redraw all of "
        "it."}},
      {"over the budget", 2345.0, "layers exceed the GPU memory budget; full refresh on the CPU",
       {"This redraw took 2.3 s on the CPU.",
        "Edits that change the whole document, such as a layer's blend mode, opacity or visibility, redraw all of "
        "it.",
        "Its layers don't fit the GPU memory budget. Raising Memory usage in Preferences › Performance raises the "
        "budget, up to a quarter of this computer's memory."}},
      {"another reason", 1500.0, "no adapter",
       {"This redraw took 1.5 s on the CPU.",
        "Edits that change the whole document, such as a layer's blend mode, opacity or visibility, redraw all of "
        "it.",
        "The GPU compositor wasn't used: no adapter"}},
  };
  for (const auto& c : cases) {
    AppHarness h;
    const doc::DocId doc{77};
    notices::slow_cpu_refresh(h.app(), doc, c.reason, c.ms);
    if (c.lines.empty()) {
      EXPECT_TRUE(h.app().state.notices.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(h.app().state.notices.size(), 1u) << c.what;
    EXPECT_EQ(h.app().state.notices[0].title, "Large document: redrawing on the CPU");
    EXPECT_EQ(h.app().state.notices[0].lines, c.lines) << c.what;
    notices::slow_cpu_refresh(h.app(), doc, c.reason, 5000.0);
    EXPECT_EQ(h.app().state.notices.size(), 1u) << c.what << ": once per document";
  }
}

TEST(Notices, FileDropGuidanceUntilDismissed) {
  Services services;
  services.file_drops_unavailable = true;
  services.xwayland_command = "env GDK_BACKEND=x11 ambrelune";
  AppHarness h(services);
  ASSERT_EQ(h.app().state.notices.size(), 1u) << "posted when the object is created";
  const notices::Notice& n = h.app().state.notices[0];
  EXPECT_EQ(n.title, "Native file drag-and-drop is unavailable");
  EXPECT_EQ(n.dismiss_pref, "ui.waylandFileDropGuidanceDismissed");
  EXPECT_EQ(n.lines.size(), 3u);
  EXPECT_EQ(notices::text(n, n.lines[0]),
            "Native file drag-and-drop is not supported on Wayland yet. Use File › Open, or copy the image in your "
            "file manager and paste it with Edit › Paste.");
  EXPECT_EQ(notices::text(n, n.lines[1]),
            "To drop files, start Ambrelune under XWayland: `env GDK_BACKEND=x11 ambrelune`");
  notices::wayland_file_drop_guidance(h.app());
  EXPECT_EQ(h.app().state.notices.size(), 1u) << "listed already";

  // Dismissed in the window: the key is stored and the next start posts nothing.
  h.settle();
  h.frame();
  const FrameOutput out = h.frame();
  const auto close = Harness::find(out, AccessRole::Button, "Dismiss");
  ASSERT_TRUE(close.has_value());
  const std::uint64_t revision = h.session().prefs_revision;
  h.shell().click(close->center());
  h.frame();
  EXPECT_TRUE(h.app().state.notices.empty());
  EXPECT_EQ(h.session().prefs.dialogs.at("ui.waylandFileDropGuidanceDismissed").get(), true);
  EXPECT_EQ(h.session().prefs_revision, revision + 1);
  engine::Session next;
  next.prefs = h.session().prefs.clone();
  AppHarness again(services, true, std::move(next));
  EXPECT_TRUE(again.app().state.notices.empty());

  Services native;
  AppHarness elsewhere(native);
  EXPECT_TRUE(elsewhere.app().state.notices.empty()) << "platforms with drops get no guidance";
}

TEST(Notices, CardsShowEightLinesAndHowManyMore) {
  AppHarness h;
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i) lines.push_back("detail " + std::to_string(i));
  notices::post(h.app(), "Twelve lines", lines, false);
  h.settle();
  const std::string drawn = Harness::texts(h.frame());
  EXPECT_NE(drawn.find("Twelve lines|"), std::string::npos);
  EXPECT_NE(drawn.find("• detail 7|"), std::string::npos);
  EXPECT_EQ(drawn.find("• detail 8|"), std::string::npos);
  EXPECT_NE(drawn.find("…and 4 more|"), std::string::npos);
}

TEST(Notices, DismissingOneLeavesTheOthers) {
  AppHarness h;
  notices::post(h.app(), "first", {}, true);
  notices::post(h.app(), "second", {"a line"}, false);
  h.settle();
  h.frame();
  const FrameOutput out = h.frame();
  std::vector<Rect> buttons;
  for (const AccessNode& n : out.access)
    if (n.role == AccessRole::Button && n.label == "Dismiss") buttons.push_back(n.rect);
  ASSERT_EQ(buttons.size(), 2u);
  // Oldest first, from the top: the first card's button is the upper one.
  EXPECT_LT(buttons[0].min.y, buttons[1].min.y);
  // The stack's bottom-right corner sits 16 points left of and 36 above
  // the window's.
  EXPECT_NEAR(buttons[1].max.x, 1280.0f - 16.0f - 10.0f, 0.5f);
  h.shell().click(buttons[0].center());
  h.frame();
  EXPECT_EQ(titles(h.app()), std::vector<std::string>{"second"});
}

}  // namespace
}  // namespace quorvantis::ui
