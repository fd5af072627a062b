// Files coming into the window: names and extensions, the read that refuses
// FIFOs and devices without blocking, opening paths and bytes with and
// without background jobs, template names, the recent-files list, where
// drops land and how dropped files are ordered among the tabs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "quorvantis/base/log.h"
#include "quorvantis/ui/app/file_open.h"

namespace quorvantis::ui {
namespace {

using Json = nlohmann::json;
using namespace test_support;

TEST(FileNames, ExtensionRule) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/tmp/a.png", "png"},    {"photo.JPG", "jpg"},    {"x.tar.GZ", "gz"}, {".hidden", std::nullopt},
      {"dir/.profile", std::nullopt}, {"noext", std::nullopt}, {"a/..", std::nullopt}, {"dir/", std::nullopt},
      {"", std::nullopt},       {"t.psdt", "psdt"},      {"a.b/c", std::nullopt},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(file_open::extension(path), ext) << path;
}

TEST(FileNames, DisplayNamesOfPathsAndDroppedFiles) {
  const std::pair<const char*, const char*> paths[] = {
      {"/tmp/x/a.png", "a.png"}, {"b.tif", "b.tif"}, {"/", "/"}, {"", ""}, {"a/..", "a/.."}, {"dir/", "dir/"},
  };
  for (const auto& [path, name] : paths) EXPECT_EQ(file_open::display_name(path), name) << path;
  EXPECT_EQ(file_open::display_name("/tmp/caf\xC3"), "caf\xEF\xBF\xBD") << "invalid UTF-8 is replaced";
  EXPECT_EQ(file_open::dropped_name(file_open::DroppedFile::from_path("/x/y.png")), "y.png");
  EXPECT_EQ(file_open::dropped_name(file_open::DroppedFile::from_bytes("clip.png", {1})), "clip.png");
  EXPECT_EQ(file_open::dropped_name(file_open::DroppedFile::from_bytes("", {1})), "dropped");
}

// A FIFO without a writer and an endless device: neither may hold the
// window; both are refused as "not a regular file", by the read itself and
// by every open route.
TEST(RegularFiles, FifosAndDevicesAreRefusedWithoutBlocking) {
  TempDir dir;
  const std::string fifo = (dir.path() / "pipe.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    auto read = file_open::read_regular_file(path);
    ASSERT_FALSE(read.has_value()) << path;
    EXPECT_EQ(read.error(), "not a regular file");
    for (bool background : {false, true}) {
      AppHarness h(importing_services(), background);
      auto opened = h.app().open_path(path);
      ASSERT_FALSE(opened.has_value()) << path;
      EXPECT_EQ(opened.error(), path + ": not a regular file");
      EXPECT_TRUE(h.session().docs.empty());
    }
  }
  const std::string folder = dir.path().string();
  EXPECT_EQ(file_open::read_regular_file(folder).error(), "not a regular file");
  EXPECT_EQ(file_open::read_regular_file(folder + "/missing.png").error(), "No such file or directory");
  const std::string file = dir.write("ok.png", png_bytes(2, 2, 1, 2, 3));
  EXPECT_EQ(file_open::read_regular_file(file).value(), png_bytes(2, 2, 1, 2, 3));
}

TEST(OpenPaths, ReadableFilesOpenAndFailuresAreReported) {
  for (bool background : {false, true}) {
    TempDir dir;
    const std::string a = dir.write("a.png", png_bytes(8, 6, 200, 0, 0));
    const std::string b = dir.write("b.png", png_bytes(4, 4, 0, 0, 200));
    base::log::testing::Capture log;
    AppHarness h(importing_services(), background);
    QuorvantisApp& app = h.app();
    const std::size_t opened = app.open_paths({a, (dir.path() / "missing.png").string(), b});
    // In the background every open starts; the missing file fails in its job.
    EXPECT_EQ(opened, background ? 3u : 2u);
    if (background) h.finish_jobs();
    ASSERT_EQ(h.session().docs.size(), 2u);
    EXPECT_EQ(h.session().active, 1u) << "the last file opened is active";
    EXPECT_EQ(h.session().docs[1].document()->name, "b.png");
    EXPECT_EQ(h.session().docs[1].path, b) << "saved back where it came from";
    EXPECT_EQ(app.state.recent_files, (std::vector<std::string>{b, a}));
    EXPECT_EQ(app.state.status, "Opened b.png");
    EXPECT_FALSE(app.state.status_error);
    ASSERT_EQ(app.state.notices.size(), 1u);
    const notices::Notice& n = app.state.notices[0];
    EXPECT_TRUE(n.error);
    EXPECT_TRUE(n.lines.empty());
    EXPECT_TRUE(n.title.starts_with("Couldn't open missing.png: ")) << n.title;
    EXPECT_TRUE(log.contains(base::log::Level::Warn, "quorvantis_ui::file_open", "Couldn't open missing.png: "));
  }
}

TEST(OpenPaths, RelativePathsOpenAsAbsoluteAndFailuresShowTheNameAsTyped) {
  TempDir dir;
  dir.write("rel.png", png_bytes(2, 2, 9, 9, 9));
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  AppHarness h(importing_services(), false);
  h.app().open_paths({"rel.png", "sub/gone.png"});
  std::filesystem::current_path(previous);
  ASSERT_EQ(h.session().docs.size(), 1u);
  EXPECT_EQ(h.session().docs[0].path, (dir.path() / "rel.png").string());
  EXPECT_TRUE(h.app().state.status.starts_with("Couldn't open gone.png: ")) << h.app().state.status;
}

TEST(OpenPaths, ProfilesGoToTheProfileImportAndOpenNoDocument) {
  TempDir dir;
  for (const char* name : {"screen.ICC", "print.icm"}) {
    AppHarness h(importing_services(), true);
    auto r = h.app().open_path(dir.write(name, {1, 2, 3}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "no folder for imported profiles") << "the profile command answers";
    EXPECT_TRUE(h.session().docs.empty());
  }
}

// An importer that takes any bytes, with the warnings and detached flag given.
Services fake_importer(std::vector<std::string> warnings, bool detached) {
  Services s;
  s.import_bytes = [warnings, detached](std::string_view name, std::span<const std::uint8_t>)
      -> std::expected<io::ImportResult, std::string> {
    return io::ImportResult{small_document(std::string(name)), warnings, detached};
  };
  return s;
}

TEST(OpenBytes, SaveTargetsWarningsAndTheDevelopNote) {
  const std::vector<std::uint8_t> affinity{0x00, 0xFF, 0x4B, 0x41, 7};
  const std::vector<std::uint8_t> plain{1, 2, 3, 4};
  const std::string note = "raw.dng was developed with default settings";
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> warnings;
    bool detached;
    bool save_target;
    std::string status;
    std::vector<std::string> notice_lines;
  } cases[] = {
      {"plain", plain, {}, false, true, "Opened f.png", {}},
      {"Affinity bytes", affinity, {}, false, false, "Opened f.png", {}},
      {"importer detaches", plain, {}, true, false, "Opened f.png", {}},
      {"one warning", plain, {"layer effects dropped"}, false, true, "Opened f.png: layer effects dropped",
       {"layer effects dropped"}},
      {"develop note left out of the report", plain, {note, "profile missing"}, false, true,
       "Opened f.png: profile missing", {"profile missing"}},
  };
  for (const auto& c : cases) {
    AppHarness h(fake_importer(c.warnings, c.detached), false);
    auto r = h.app().open_file("/photos/f.png", c.bytes);
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(*r, c.warnings) << c.what << ": the full list is returned";
    const engine::DocState& st = h.session().docs.at(0);
    EXPECT_EQ(st.path.has_value(), c.save_target) << c.what;
    EXPECT_EQ(h.app().state.status, c.status) << c.what;
    EXPECT_EQ(h.app().state.status_error, !c.notice_lines.empty()) << c.what;
    EXPECT_EQ(h.app().state.recent_files, std::vector<std::string>{"/photos/f.png"}) << c.what;
    if (c.notice_lines.empty()) {
      EXPECT_TRUE(h.app().state.notices.empty()) << c.what;
    } else {
      ASSERT_EQ(h.app().state.notices.size(), 1u) << c.what;
      EXPECT_EQ(h.app().state.notices[0].lines, c.notice_lines) << c.what;
      EXPECT_EQ(h.app().state.notices[0].title, "Opened f.png with 1 warning") << c.what;
    }
  }
  AppHarness without(Services{}, false);
  EXPECT_EQ(without.app().open_bytes("x.png", plain).error(), "no importer configured");
}

TEST(OpenName, TemplatesOpenAsNewUntitledDocuments) {
  TempDir dir;
  const std::string tpl = dir.write("letter.psdt", png_bytes(4, 4, 1, 1, 1));
  for (bool background : {false, true}) {
    AppHarness h(importing_services(), background);
    h.session().add_document(small_document("Untitled-1"), std::nullopt);
    EXPECT_EQ(h.app().open_name("letter.psdt"), "Untitled-2");
    EXPECT_EQ(h.app().open_name("letter.png"), "letter.png");
    ASSERT_EQ(h.app().open_paths({tpl, tpl}), 2u);
    if (background) h.finish_jobs();
    ASSERT_EQ(h.session().docs.size(), 3u);
    EXPECT_EQ(h.session().docs[1].document()->name, "Untitled-2");
    EXPECT_EQ(h.session().docs[2].document()->name, "Untitled-3");
    EXPECT_FALSE(h.session().docs[1].path.has_value()) << "a template is not the save target";
    EXPECT_EQ(h.app().state.recent_files, std::vector<std::string>{tpl});
  }
}

TEST(RecentFiles, MostRecentFirstOnceEachWithinTheCount) {
  AppHarness h;
  QuorvantisApp& app = h.app();
  auto& prefs = h.session().prefs.file_handling;
  const std::uint64_t revision = h.session().prefs_revision;
  for (int i = 0; i < 3; ++i) app.push_recent("/a.png");
  app.push_recent("/b.png");
  app.push_recent("/a.png");
  EXPECT_EQ(app.state.recent_files, (std::vector<std::string>{"/a.png", "/b.png"}));
  EXPECT_EQ(prefs.recent_files, app.state.recent_files);
  EXPECT_EQ(h.session().prefs_revision, revision + 5) << "each change is written later";

  prefs.recent_file_count = 500;
  for (int i = 0; i < 120; ++i) app.push_recent("/f" + std::to_string(i));
  EXPECT_EQ(app.state.recent_files.size(), 100u) << "a count above 100 acts as 100";
  EXPECT_EQ(app.state.recent_files.front(), "/f119");

  prefs.recent_file_count = 0;
  app.push_recent("/c.png");
  EXPECT_TRUE(app.state.recent_files.empty());

  prefs.recent_file_count = 2;
  prefs.recent_files = {"/x", "/y", "/z"};
  app.sync_recent();
  EXPECT_EQ(app.state.recent_files, (std::vector<std::string>{"/x", "/y"}));
  app.clear_recent();
  EXPECT_TRUE(app.state.recent_files.empty());
  EXPECT_TRUE(prefs.recent_files.empty());
}

TEST(DropTargets, TabsCanvasAndElsewhere) {
  file_open::DropAreas areas;
  areas.tab_strip = Rect::from_min_max({0, 0}, {300, 30});
  areas.tabs = {{Rect::from_min_max({0, 0}, {100, 30}), 0},
                {Rect::from_min_max({100, 0}, {200, 30}), 1},
                {Rect::from_min_max({200, 0}, {300, 30}), 2}};
  areas.canvas = Rect::from_min_max({0, 30}, {300, 300});
  using T = file_open::DropTarget;
  const struct {
    const char* what;
    file_open::DropAreas areas;
    std::optional<Vec2> at;
    bool covered;
    bool active;
    T want;
  } cases[] = {
      {"no pointer", areas, std::nullopt, false, true, T{T::NewDocument{}}},
      {"under a window", areas, Vec2{150, 100}, true, true, T{T::NewDocument{}}},
      {"left half of the second tab", areas, Vec2{120, 10}, false, true, T{T::Tab{1}}},
      {"right half of the second tab", areas, Vec2{170, 10}, false, true, T{T::Tab{2}}},
      {"on a tab's midpoint", areas, Vec2{150, 10}, false, true, T{T::Tab{1}}},
      {"past the last tab", areas, Vec2{299, 10}, false, true, T{T::Tab{3}}},
      {"strip edge is inside", areas, Vec2{300, 30}, false, true, T{T::Tab{3}}},
      {"canvas", areas, Vec2{150, 100}, false, true, T{T::Place{}}},
      {"canvas without a document", areas, Vec2{150, 100}, false, false, T{T::NewDocument{}}},
      {"outside everything", areas, Vec2{500, 500}, false, true, T{T::NewDocument{}}},
      {"empty strip", file_open::DropAreas{areas.tab_strip, {}, std::nullopt}, Vec2{10, 10}, false, false,
       T{T::Tab{0}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file_open::drop_target_at(c.areas, c.at, c.covered, c.active), c.want) << c.what;
}

TEST(OpenDropped, FilesDroppedOnATabTakeThatPositionInOrder) {
  TempDir dir;
  const std::string x = dir.write("x.png", png_bytes(3, 3, 10, 0, 0));
  const std::string y = dir.write("y.png", png_bytes(3, 3, 0, 10, 0));
  for (bool background : {false, true}) {
    AppHarness h(importing_services(), background);
    for (const char* name : {"A", "B", "C"}) h.session().add_document(small_document(name), std::nullopt);
    h.settle();
    auto& areas = h.app().drop_areas;
    areas.tab_strip = Rect::from_min_max({0, 0}, {300, 30});
    areas.tabs = {{Rect::from_min_max({0, 0}, {100, 30}), 0},
                  {Rect::from_min_max({100, 0}, {200, 30}), 1},
                  {Rect::from_min_max({200, 0}, {300, 30}), 2}};
    // Left of the second tab's middle: the files go to positions 1 and 2.
    h.app().open_dropped(h.ctx(),
                         {file_open::DroppedFile::from_path(x), file_open::DroppedFile::from_bytes("y.png", png_bytes(3, 3, 0, 10, 0))},
                         Vec2{120, 15});
    if (background) h.finish_jobs();
    std::vector<std::string> names;
    for (const auto& st : h.session().docs) names.push_back(st.document()->name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "x.png", "y.png", "B", "C"})) << "background " << background;
    (void)y;
  }
}

TEST(OpenDropped, DropsOnTheCanvasWaitInThePlaceQueue) {
  AppHarness h(importing_services(), false);
  h.session().add_document(small_document("A"), std::nullopt);
  h.settle();
  ASSERT_TRUE(h.app().drop_areas.canvas.has_value()) << "the document area wrote its canvas";
  const Vec2 inside = h.app().drop_areas.canvas->center();
  h.app().open_dropped(h.ctx(),
                       {file_open::DroppedFile::from_bytes("brushes.abr", {1, 2}),
                        file_open::DroppedFile::from_bytes("photo.png", png_bytes(2, 2, 1, 1, 1))},
                       inside);
  // The brush file is not placed: it is opened (no preset import takes it
  // today, so it fails as an image); the picture waits for its place.
  ASSERT_EQ(h.app().place_queue.size(), 1u);
  EXPECT_EQ(h.app().place_queue.front().name, "photo.png");
  EXPECT_TRUE(h.app().state.notices.back().title.starts_with("Couldn't open brushes.abr: "));
  // The next logic step places it; until the engine can place bytes, that
  // is reported as a failed place.
  h.frame();
  EXPECT_TRUE(h.app().place_queue.empty());
  EXPECT_TRUE(h.app().state.status.starts_with("Couldn't place photo.png: ")) << h.app().state.status;
}

}  // namespace
}  // namespace quorvantis::ui
