// File dialogs and saving through a scripted dialog service: answers,
// dismissals, one dialog at a time, continuations that start another
// dialog, the Save As suggestions, copies, and the automation save rules.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app_commands.h"
#include "app_harness.h"
#include "quorvantis/ui/app/file_dialog.h"
#include "quorvantis/ui/app/save_format_ui.h"

namespace quorvantis::ui {
namespace {

using Json = nlohmann::json;
using namespace test_support;

using Script = ScriptedFiles;

Services scripted(const std::shared_ptr<Script>& script) { return scripted_files(script); }

std::string suggested(const Script& script) {
  return std::get<FileDialogRequest::Save>(script.asked.back().value).suggested;
}

engine::DocState& add_doc(AppHarness& h, const std::string& name, std::optional<std::string> path,
                          std::size_t layers = 1) {
  const std::size_t i = h.session().add_document(small_document(name, layers), std::move(path));
  h.session().active = i;
  return h.session().docs[i];
}

TEST(FileDialogs, OneAtATimeAnswersDismissalsAndMissingService) {
  {
    AppHarness h(Services{}, true, test_session());
    EXPECT_EQ(h.app().open_dialog_file(), std::unexpected(std::string("cancelled"))) << "no service";
    EXPECT_FALSE(h.app().pending_file_dialog.has_value());
  }
  auto script = std::make_shared<Script>();
  AppHarness h(scripted(script), true, test_session());
  add_doc(h, "A", std::nullopt);
  ASSERT_EQ(h.app().save_as_format(std::nullopt, std::nullopt)->get(), (Json{{"fileDialog", "save"}}));
  EXPECT_EQ(h.app().open_dialog_file(), std::unexpected(std::string("a file dialog is already open")));
  h.frame();
  ASSERT_EQ(script->asked.size(), 1u) << "handed over once";
  ASSERT_TRUE(script->held.has_value());
  h.frame();
  EXPECT_EQ(script->asked.size(), 1u) << "still waiting, not asked again";
  script->answer_held(std::nullopt);
  h.frame();
  EXPECT_FALSE(h.app().pending_file_dialog.has_value());
  EXPECT_TRUE(script->written.empty());
  EXPECT_FALSE(h.app().state.status_error) << "a dismissed dialog is no error";

  // A reply dropped unsent reads as dismissed.
  ASSERT_TRUE(h.app().open_dialog_file().has_value());
  h.frame();
  script->held.reset();
  h.frame();
  EXPECT_FALSE(h.app().pending_file_dialog.has_value());
}

TEST(FileDialogs, ContinuationsMayStartAnotherDialogAndReadFailuresAreShown) {
  auto script = std::make_shared<Script>();
  TempDir dir;
  AppHarness h(scripted(script), true, test_session());
  script->answers.push_back(FileDialogAnswer{std::vector<std::string>{(dir.path() / "missing.abr").string()}});
  std::vector<std::string> got;
  ASSERT_TRUE(h.app().pick_file_bytes([&](QuorvantisApp&, const std::string& name, Bytes) -> CommandResult {
    got.push_back(name);
    return base::JsonValue();
  }));
  h.frame();
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(h.app().state.status_error);
  EXPECT_TRUE(h.app().state.status.starts_with("missing.abr: ")) << h.app().state.status;

  const std::string file = dir.write("notes.txt", {'h', 'i'});
  script->answers.push_back(FileDialogAnswer{std::vector<std::string>{file, "/ignored"}});
  script->answers.push_back(FileDialogAnswer{std::string("/tmp/out.ambl")});
  std::optional<std::string> second;
  ASSERT_TRUE(h.app().pick_file_bytes([&](QuorvantisApp& app, const std::string& name, Bytes bytes) -> CommandResult {
    got.push_back(name + ":" + std::string(bytes.begin(), bytes.end()));
    return app.pick_save("next.ambl", [&](QuorvantisApp&, const std::string& path) -> CommandResult {
      second = path;
      return base::JsonValue();
    });
  }));
  h.frame();
  h.frame();
  EXPECT_EQ(got, (std::vector<std::string>{file + ":hi"}));
  EXPECT_EQ(second, "/tmp/out.ambl") << "the pending record is gone before its continuation runs";

  EXPECT_EQ(file_dialog::read_picked(FileDialogAnswer{std::vector<std::string>{}}),
            std::unexpected(std::string("cancelled")));
  EXPECT_EQ(file_dialog::read_picked(FileDialogAnswer{std::string("/x")}),
            std::unexpected(std::string("the file dialog gave an unexpected answer")));
  const std::string fifo = (dir.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(file_dialog::read_picked(FileDialogAnswer{std::vector<std::string>{fifo}}),
            std::unexpected(std::string("pipe: not a regular file")));
}

TEST(SaveAs, SuggestionsAndFormats) {
  struct Case {
    const char* name;
    std::optional<std::string> path;
    bool foreign;
    std::optional<std::string> format;
    std::string expected;  // the suggestion, or the error text
    bool error = false;
  };
  const Case cases[] = {
      {"scan.heic", "/pics/scan.heic", false, std::nullopt, "/pics/scan.ambl"},
      {"photo.png", "/pics/photo.png", false, std::nullopt, "/pics/photo.png"},
      {"Untitled-1", std::nullopt, false, std::nullopt, "Untitled-1.ambl"},
      {"project.ambl", "/w/project.ambl", true, std::nullopt, "/w/project (0.4).ambl"},
      {"a.psd", "/w/a.psd", false, "psb", "/w/a.psb"},
      {"a.psd", "/w/a.psd", false, "auto", "/w/a.psd"},
      {"a.psd", "/w/a.psd", false, "PNG", "/w/a.png"},
      {"a.psd", "/w/a.psd", false, "xyz", "unknown format \"xyz\"", true},
      {"a.psd", "/w/a.psd", false, "", "unknown format \"\"", true},
  };
  for (const Case& c : cases) {
    auto script = std::make_shared<Script>();
    AppHarness h(scripted(script), true, test_session());
    add_doc(h, c.name, c.path).detached = c.foreign;
    auto r = h.app().save_as_format(std::nullopt, c.format);
    if (c.error) {
      EXPECT_EQ(r, std::unexpected(c.expected)) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    h.frame();
    ASSERT_EQ(script->asked.size(), 1u) << c.name;
    EXPECT_EQ(suggested(*script), c.expected) << c.name << " " << c.format.value_or("-");
  }
}

TEST(SaveAs, TheAnswerSavesTheDocumentItWasAskedFor) {
  auto script = std::make_shared<Script>();
  AppHarness h(scripted(script), true, test_session());
  engine::DocState& a = add_doc(h, "A", std::nullopt);
  a.revision = 5;
  const doc::DocId a_id = a.document()->id;
  ASSERT_TRUE(h.app().save_as_format(std::nullopt, std::nullopt));
  add_doc(h, "B", std::nullopt);  // the user switched documents meanwhile
  h.frame();
  script->answer_held(FileDialogAnswer{std::string("/w/a.ambl")});
  h.frame();
  EXPECT_EQ(script->streamed, (std::vector<std::string>{"/w/a.ambl"}));
  const engine::DocState& saved = h.session().docs[0];
  EXPECT_EQ(saved.document()->id, a_id);
  EXPECT_EQ(saved.path, "/w/a.ambl");
  EXPECT_FALSE(saved.has_unsaved_changes());
  EXPECT_EQ(h.session().active, 0u);
  EXPECT_EQ(h.app().state.status, "Saved /w/a.ambl");

  // The document was closed before the answer came.
  ASSERT_TRUE(h.app().save_as_format(std::nullopt, std::nullopt));
  h.frame();
  h.session().docs.erase(h.session().docs.begin() + static_cast<std::ptrdiff_t>(*h.session().active));
  h.session().active = 0;
  script->answer_held(FileDialogAnswer{std::string("/w/b.ambl")});
  h.frame();
  EXPECT_EQ(h.app().state.status, "no document");
  EXPECT_TRUE(h.app().state.status_error);

  // A path instead of a save path.
  ASSERT_TRUE(h.app().save_as_format(std::nullopt, std::nullopt));
  h.frame();
  script->answer_held(FileDialogAnswer{std::vector<std::string>{"/w/c.ambl"}});
  h.frame();
  EXPECT_EQ(h.app().state.status, "the file dialog gave an unexpected answer");
}

TEST(SaveTo, PdfIsWrittenAsACopyOtherFormatsBecomeTheDocumentsFile) {
  auto script = std::make_shared<Script>();
  AppHarness h(scripted(script), true, test_session());
  engine::DocState& d = add_doc(h, "A", "/w/a.psd");
  d.revision = 3;
  auto pdf = h.app().save_to("/w/out.pdf");
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  EXPECT_EQ(pdf->get(), (Json{{"path", "/w/out.pdf"}, {"warnings", Json::array()}, {"copy", true}}));
  EXPECT_EQ(h.app().state.status, "Saved a copy as /w/out.pdf");
  EXPECT_EQ(h.session().docs[0].path, "/w/a.psd");
  EXPECT_TRUE(h.session().docs[0].has_unsaved_changes());

  auto png = h.app().save_to("/w/out.PNG");
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->get()["copy"], false);
  EXPECT_EQ(h.session().docs[0].path, "/w/out.PNG");
  EXPECT_FALSE(h.session().docs[0].has_unsaved_changes());
  EXPECT_EQ(script->written, (std::vector<std::string>{"/w/out.pdf", "/w/out.PNG"}));
  // A bundle goes straight to its file, not through the exporter's bytes.
  auto bundle = h.app().save_to("/w/out.AMBL");
  ASSERT_TRUE(bundle.has_value()) << bundle.error();
  EXPECT_EQ(script->streamed, (std::vector<std::string>{"/w/out.AMBL"}));
  EXPECT_EQ(script->written.size(), 2u);
  EXPECT_FALSE(h.session().docs[0].has_unsaved_changes());

  // Layered TIFF: no options dialog exists yet, so the save is written now.
  add_doc(h, "T", std::nullopt, 2).revision = 2;
  auto tiff = h.app().save_to("/w/t.tif");
  ASSERT_TRUE(tiff.has_value());
  EXPECT_EQ(tiff->get(), (Json{{"path", "/w/t.tif"}, {"warnings", Json::array()}}));
  EXPECT_EQ(script->written.back(), "/w/t.tif");
  EXPECT_FALSE(h.app().parked_tiff_save.has_value());

  Services bare;
  AppHarness h2(bare, true, test_session());
  add_doc(h2, "A", std::nullopt);
  EXPECT_EQ(h2.app().save_to("/w/a.png"), std::unexpected(std::string("no exporter configured")));
}

TEST(SaveFormats, TableAndExtensionSwap) {
  EXPECT_EQ(save_format_ui::format_for("PDF")->copy, true);
  EXPECT_EQ(save_format_ui::format_for("jpeg")->copy, false);
  EXPECT_FALSE(save_format_ui::format_for("heic").has_value());
  EXPECT_EQ(save_format_ui::with_extension("/a.b/c", "ambl"), "/a.b/c.ambl");
  EXPECT_EQ(save_format_ui::with_extension("/a/.hidden", "png"), "/a/.hidden.png");
  EXPECT_EQ(save_format_ui::with_extension("C:\\x\\y.psd", "psb"), "C:\\x\\y.psb");
  EXPECT_TRUE(tiff_options_ui::is_tiff_path("/a/B.TIFF"));
  EXPECT_FALSE(tiff_options_ui::is_tiff_path("/a.tif/b"));
}

TEST(SaveAutomation, InPlaceOnlyForNativeAndPsdWithAPathIntoTheWorkspace) {
  auto script = std::make_shared<Script>();
  AppHarness h(scripted(script), true, test_session());
  add_doc(h, "J", "/w/a.jpg").revision = 2;
  EXPECT_EQ(h.app().save_automation(std::nullopt),
            std::unexpected(std::string(
                "pass `path`: a save without one writes back only to the document's own PSD, PSB or .qorvix file")));
  auto to_pdf = h.app().save_automation("out/a.pdf");
  ASSERT_TRUE(to_pdf.has_value()) << to_pdf.error();
  EXPECT_EQ(script->automation_written, (std::vector<std::string>{"out/a.pdf"}));
  EXPECT_EQ(h.session().docs[0].path, "out/a.pdf") << "no copy rule for automation";
  EXPECT_FALSE(h.session().docs[0].has_unsaved_changes());
  EXPECT_EQ(h.app().state.status, "Saved out/a.pdf");
  EXPECT_EQ(h.app().save_automation("/etc/x.png"), std::unexpected(std::string("outside the write folder")));
  ASSERT_TRUE(h.app().save_automation("out/a.ambl").has_value());
  EXPECT_EQ(script->automation_streamed, (std::vector<std::string>{"out/a.ambl"})) << "bundles stream to their file";
  EXPECT_EQ(script->automation_written.size(), 1u);
  EXPECT_EQ(h.app().save_automation("/etc/x.ambl"), std::unexpected(std::string("outside the write folder")));

  add_doc(h, "P", "/w/a.psd").revision = 4;
  auto back = h.app().save_automation(std::nullopt);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->first, "/w/a.psd");
  EXPECT_EQ(script->written, (std::vector<std::string>{"/w/a.psd"}));
  EXPECT_FALSE(h.session().docs[1].has_unsaved_changes());

  add_doc(h, "Q", "/w/q.ambl").revision = 3;
  ASSERT_TRUE(h.app().save_automation(std::nullopt).has_value());
  EXPECT_EQ(script->streamed, (std::vector<std::string>{"/w/q.ambl"}));
  EXPECT_EQ(script->written.size(), 1u);
  EXPECT_FALSE(h.session().docs[2].has_unsaved_changes());
}

}  // namespace
}  // namespace quorvantis::ui
