#include "services.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "quorvantis/base/json.h"
#include "quorvantis/codecs/png.h"
#include "test_files.h"

namespace quorvantis::app {
namespace {

namespace ms = ui::monitor_status;
using testing::TempFolder;

// A display helper of the test's own: a shell script with the given body.
std::string helper_script(const TempFolder& folder, const std::string& body) {
  const auto path = folder.root / "displays.sh";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path.string();
}

ms::Reading wait(std::future<ms::Reading>& f) {
  EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  return f.get();
}

TEST(DisplayReader, StartUpInstallsTheReaderAndItsFirstReadingGivesTheHelpersDisplays) {
  TempFolder folder("ambrelune-display-reader");
  // y counts upwards from the primary's bottom edge in the helper's output.
  const std::string helper = helper_script(
      folder, "printf '1\\t0\\t0\\t1920\\t1080\\t\\t\\tHDMI-1\\n2\\t1920\\t-200\\t1280\\t1024\\t\\t\\tDP-2\\n'");
  ms::State state;
  engine::ColorState color;
  start_display_reading(state, color, display_reader({helper}));
  ASSERT_TRUE(state.reader);
  ASSERT_TRUE(state.pending);
  EXPECT_EQ(color.detection.state, ms::Detection::Pending);
  auto reading = wait(*state.pending);
  ASSERT_TRUE(reading) << reading.error();
  ASSERT_EQ(reading->size(), 2u);
  EXPECT_EQ((*reading)[0], (ms::Display{"HDMI-1", std::nullopt, {0, 0, 1920, 1080}, nullptr, 1}));
  // Top-left origin: 1080 - (-200) - 1024.
  EXPECT_EQ((*reading)[1], (ms::Display{"DP-2", std::nullopt, {1920, 256, 1280, 1024}, nullptr, 2}));

  // Every later call starts a reading of its own.
  auto again = state.reader();
  ASSERT_TRUE(again);
  EXPECT_TRUE(wait(*again));
}

TEST(DisplayReader, HelperFailuresArriveAsErrors) {
  TempFolder folder("ambrelune-display-reader-fail");
  const struct {
    const char* name;
    std::string argv0;
  } cases[] = {
      {"missing helper", (folder.root / "no-such-helper").string()},
      {"helper fails", helper_script(folder, "echo 'cannot open display' >&2; exit 1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pending = display_reader({c.argv0})();
    ASSERT_TRUE(pending);
    auto reading = wait(*pending);
    ASSERT_FALSE(reading);
    EXPECT_FALSE(reading.error().empty());
  }
}

TEST(NativeServices, RecoveryLivesInTheSettingsFolder) {
  TempFolder folder("ambrelune-services-recovery");
  auto services = native_services(folder.root);
  ASSERT_TRUE(services.recovery_autosave && services.import_bytes);
  auto image = codecs::Image::from_raw(2, 2, codecs::ChannelLayout::Rgba, codecs::SampleType::U8,
                                       std::vector<std::uint8_t>(16, 200));
  ASSERT_TRUE(image);
  auto png = codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgba, {});
  ASSERT_TRUE(png);
  auto imported = services.import_bytes("picture.png", *png);
  ASSERT_TRUE(imported) << imported.error();
  auto document = std::make_shared<const doc::Document>(std::move(imported->document));
  ASSERT_TRUE(services.recovery_autosave(document, 1, std::nullopt));
  std::vector<ui::AutosaveDone> done;
  for (int i = 0; i < 400 && done.empty(); ++i) {
    done = services.recovery_take_completed();
    if (done.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0].result);
  const auto store = folder.root / "Recovery";
  ASSERT_TRUE(std::filesystem::is_directory(store));
  EXPECT_FALSE(std::filesystem::is_empty(store));
}

TEST(AutomationServices, AbsentWithoutAWorkspaceAndWiredWithOne) {
  TempFolder folder("ambrelune-services-automation");
  ui::Services plain = native_services(folder.root);
  EXPECT_FALSE(plain.automation_read || plain.automation_write || plain.authorize_command || plain.desktop_step_hook);

  std::filesystem::create_directories(folder.root / "in" / "sub");
  std::ofstream(folder.root / "in" / "sub" / "a.png") << "A";
  ui::Services s = native_services(folder.root);
  add_automation_services(s, automation::AuthorizedWorkspace::create((folder.root / "in").string(), std::nullopt).value());
  ASSERT_TRUE(s.automation_read && s.automation_write && s.authorize_command && s.desktop_step_hook);
  auto read = s.automation_read("sub/a.png");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->first, "a.png");
  EXPECT_EQ(read->second, ui::Bytes{'A'});
  const std::uint8_t byte = 'x';
  EXPECT_EQ(s.automation_write("b.png", std::span(&byte, 1)),
            std::unexpected(std::string("automation filesystem access is not granted: write authority is absent")));
  EXPECT_EQ(s.automation_read("missing").error().rfind("I/O: automation read `missing` failed (NotFound): ", 0), 0u);

  const auto none = base::json::Value::object();
  const std::string refusal = "` uses ambient filesystem paths and is disabled; use capability-scoped document methods";
  EXPECT_EQ(s.authorize_command("file.open", none), std::unexpected("automation command `file.open" + refusal));
  EXPECT_EQ(s.authorize_command("image.mode.", none), std::unexpected("automation command `image.mode." + refusal));
  EXPECT_TRUE(s.authorize_command("image.mode", none).has_value());
  EXPECT_TRUE(s.authorize_command("file.new", none).has_value());
  EXPECT_FALSE(s.desktop_step_hook("image.mode.grayscale", none).has_value());
}

TEST(AutomationServices, DisplayNameIsTheLastOrdinaryComponent) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"a.png", "a.png"}, {"sub/dir/b.png", "b.png"}, {"sub/..", "sub/.."}, {"x/.", "x/."},
               {"x/", "x/"},       {"d/\xFF.png", "d/\xFF.png"}};
  for (const auto& c : cases) EXPECT_EQ(automation_display_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace quorvantis::app
