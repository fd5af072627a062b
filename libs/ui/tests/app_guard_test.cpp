// The unsaved-changes guard in frames: which commands it holds back and for
// which documents, the answers by key and by the default button, saving
// through the Save As dialog, quitting, and the autosaves discarded then.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_commands.h"
#include "app_harness.h"
#include "quorvantis/ui/app/discard_ui.h"
#include "quorvantis/ui/app/menus.h"

namespace quorvantis::ui {
namespace {

using Json = nlohmann::json;
using namespace test_support;

struct Fixture {
  std::shared_ptr<ScriptedFiles> world = std::make_shared<ScriptedFiles>();
  AppHarness h{scripted_files(world), true, test_session()};

  // Documents named by the letters; those in `dirty` have unsaved changes.
  Fixture(std::string_view names, std::string_view dirty, std::optional<std::size_t> active = std::nullopt) {
    for (char c : names) {
      const std::size_t i = h.session().add_document(small_document(std::string(1, c)), std::nullopt);
      if (dirty.find(c) != std::string_view::npos) h.session().docs[i].revision = 2;
    }
    h.session().active = active.value_or(h.session().docs.size() - 1);
    h.settle();
  }
  std::string names() {
    std::string out;
    for (const engine::DocState& d : h.session().docs) out += d.document()->name;
    return out;
  }
  std::string queue() {
    std::string out;
    if (!h.app().discard_prompt) return "-";
    for (doc::DocId id : h.app().discard_prompt->queue)
      for (const engine::DocState& d : h.session().docs)
        if (d.document()->id == id) out += d.document()->name;
    return out;
  }
  CommandResult invoke(std::string_view id, Json params = Json::object()) {
    return menus::invoke(h.app(), h.ctx(), id, std::move(params));
  }
  FrameOutput key(Key k) {
    h.shell().key(k);
    return h.frame();
  }
};

TEST(DiscardGuard, WhichCommandsAskAboutWhichDocuments) {
  struct Case {
    const char* dirty;
    std::size_t active;
    const char* command;
    Json params;
    const char* queue;  // "-": the command ran at once
  };
  const Case cases[] = {
      {"", 1, "file.close", Json::object(), "-"},
      {"B", 1, "file.close", Json::object(), "B"},
      {"B", 0, "file.close", Json{{"document", 1}}, "B"},
      {"B", 0, "file.close", Json::object(), "-"},
      {"ABC", 1, "file.closeOthers", Json::object(), "AC"},
      {"AC", 2, "file.closeAll", Json::object(), "AC"},
      {"B", 1, "file.revert", Json::object(), "B"},
      {"B", 1, "test.cmd", Json::object(), "-"},
  };
  for (const Case& c : cases) {
    Fixture f("ABC", c.dirty, c.active);
    ASSERT_TRUE(f.invoke(c.command, c.params).has_value()) << c.command;
    EXPECT_EQ(f.queue(), c.queue) << c.command << " dirty " << c.dirty;
  }
}

TEST(DiscardGuard, TextsButtonsAndLabels) {
  auto [title, message] = discard_ui::texts_for("file.close", "A");
  EXPECT_EQ(title, "Unsaved changes");
  EXPECT_EQ(message, "Do you want to save the changes you made to “A” before closing?");
  EXPECT_EQ(discard_ui::texts_for("file.exit", "A").second,
            "Do you want to save the changes you made to “A” before quitting?");
  EXPECT_EQ(discard_ui::texts_for("file.revert", "A").second,
            "Revert “A” to the last saved version? Your changes will be lost.");
  const auto linux_buttons = discard_ui::buttons_for("file.close", false);
  ASSERT_EQ(linux_buttons.size(), 3u);
  EXPECT_EQ(linux_buttons[0].label, "Yes");
  EXPECT_EQ(linux_buttons[1].label, "No");
  EXPECT_EQ(linux_buttons[2].key, std::nullopt);
  const auto revert = discard_ui::buttons_for("file.revert", false);
  ASSERT_EQ(revert.size(), 2u);
  EXPECT_EQ(revert[0].answer, discard_ui::Answer::DontSave);
  EXPECT_EQ(discard_ui::buttons_for("file.close", true)[1].label, "Don't Save");
  EXPECT_EQ(discard_ui::button_text("Save", 'S'), "(S)ave");
  EXPECT_EQ(discard_ui::button_text("Oui", 'Y'), "Oui (Y)");
  EXPECT_EQ(discard_ui::button_text("Cancel", std::nullopt), "Cancel");
}

TEST(DiscardGuard, QuitAsksPerDirtyDocumentAndCancelKeepsEverything) {
  {
    Fixture f("ABC", "AC");
    f.h.app().close_requested = true;
    f.h.frame();
    EXPECT_EQ(f.queue(), "AC");
    f.key(Key::N);
    EXPECT_EQ(f.queue(), "C") << "No moves to the next document";
    f.key(Key::Escape);
    EXPECT_EQ(f.queue(), "-");
    EXPECT_EQ(f.names(), "ABC");
    EXPECT_FALSE(f.h.app().close_confirmed);
    EXPECT_TRUE(f.world->discarded.empty());
  }
  {
    Fixture f("ABC", "AC");
    f.h.app().close_requested = true;
    f.h.frame();
    f.key(Key::N);
    FrameOutput last = f.key(Key::Enter);  // the default button is Yes: C is never-saved, so the dialog opens
    EXPECT_TRUE(f.h.app().pending_file_dialog.has_value() || f.world->held.has_value());
    EXPECT_EQ(f.queue(), "C");
    f.world->answer_held(FileDialogAnswer{std::string("/w/c.ambl")});
    f.h.frame();
    last = f.h.frame();
    EXPECT_EQ(f.world->streamed, (std::vector<std::string>{"/w/c.ambl"}));
    EXPECT_TRUE(f.h.app().close_confirmed);
    EXPECT_TRUE(last.close_requested);
    std::vector<std::uint64_t> all;
    for (const engine::DocState& d : f.h.session().docs) all.push_back(d.document()->id.value);
    EXPECT_EQ(f.world->discarded, all) << "every autosave of the run, once each";
  }
  {
    Fixture f("AB", "");
    f.h.app().prefs_runtime.autosaved = {{doc::DocId{99}, 3}, {f.h.session().docs[0].document()->id, 1}};
    f.h.app().close_requested = true;
    FrameOutput out = f.h.frame();
    EXPECT_TRUE(out.close_requested) << "clean documents quit without asking";
    EXPECT_EQ(f.world->discarded.size(), 3u);
    EXPECT_TRUE(f.h.app().prefs_runtime.autosaved.empty());
  }
  {
    // With the platform's deferred terminate the window does not close by
    // itself: the hook ends the program, after the autosaves are gone.
    Fixture f("AB", "A");
    int terminations = 0;
    std::size_t discarded_then = 0;
    f.h.app().services.terminate_later = [&] {
      ++terminations;
      discarded_then = f.world->discarded.size();
    };
    f.h.app().close_requested = true;
    f.h.frame();
    f.key(Key::N);
    const FrameOutput out = f.h.frame();
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(discarded_then, 2u);
    EXPECT_FALSE(out.close_requested);
    EXPECT_TRUE(f.h.app().close_confirmed);
  }
}

TEST(DiscardGuard, SaveThroughTheDialogDismissalAndFailures) {
  Fixture f("AB", "B");
  ASSERT_TRUE(f.invoke("file.close"));
  f.key(Key::Y);
  f.h.frame();
  ASSERT_TRUE(f.world->held.has_value()) << "a never-saved document asks for a name";
  f.world->answer_held(std::nullopt);
  f.h.frame();
  EXPECT_EQ(f.queue(), "B") << "a dismissed dialog keeps the prompt";
  EXPECT_FALSE(f.h.app().state.status_error);

  f.key(Key::Y);
  f.h.frame();
  f.world->answer_held(FileDialogAnswer{std::string("/w/b.png")});
  f.h.frame();
  EXPECT_EQ(f.queue(), "-");
  EXPECT_EQ(f.names(), "A") << "saved, then closed";

  // A failing save keeps the question.
  Fixture g("A", "A");
  g.h.app().services.write_file = [](std::string_view, std::span<const std::uint8_t>) -> TextResult {
    return std::unexpected(std::string("disk full"));
  };
  g.h.session().docs[0].path = "/w/a.png";
  ASSERT_TRUE(g.invoke("file.close"));
  g.key(Key::Y);
  EXPECT_EQ(g.queue(), "A");
  EXPECT_EQ(g.h.app().state.status, "Couldn't save: disk full");
  EXPECT_TRUE(g.h.app().state.status_error);
  g.key(Key::N);
  EXPECT_EQ(g.names(), "");
}

TEST(DiscardGuard, AnOpenPromptRefusesOthersButQuitTakesOver) {
  Fixture f("ABC", "AB", 0);
  ASSERT_TRUE(f.invoke("file.close"));
  EXPECT_EQ(f.queue(), "A");
  ASSERT_TRUE(f.invoke("file.closeAll"));
  EXPECT_EQ(f.h.app().state.status, "Answer the unsaved-changes prompt first");
  EXPECT_TRUE(f.h.app().state.status_error);
  EXPECT_EQ(f.h.app().discard_prompt->command, "file.close");
  ASSERT_TRUE(f.invoke("file.exit"));
  EXPECT_EQ(f.h.app().discard_prompt->command, "file.exit");
  EXPECT_EQ(f.queue(), "AB");
}

TEST(DiscardGuard, RevertRunsOnTheDocumentEvenAfterItsIndexChanged) {
  Fixture f("ABC", "B", 1);
  ASSERT_TRUE(f.invoke("file.revert"));
  ASSERT_TRUE(f.h.app().run("file.close", Json{{"document", 0}}));
  f.key(Key::R);
  ASSERT_EQ(command_probe().recorded.size(), 1u);
  EXPECT_EQ(command_probe().recorded[0].first, "file.revert");
  EXPECT_EQ(command_probe().recorded[0].second, (Json{{"document", 0}}));
}

}  // namespace
}  // namespace quorvantis::ui
