// Single-layer export read back by ImageMagick's identify, and Reveal in
// Finder's ShowItems call recorded by dbus-monitor on a private session bus.
// Each test skips when its programs are missing.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quorvantis/engine/session.h"

namespace layer_menu_peer {
namespace {

using namespace quorvantis;
using engine::Session;
using json = nlohmann::json;

bool have(const char* program) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), p)) out += buf.data();
    pclose(p);
  }
  return out;
}

std::filesystem::path scratch(std::string_view what) {
  auto dir = std::filesystem::temp_directory_path() / fmt::format("qv-layer-menu-{}-{}", what, ::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

Session with_layer(doc::Layer layer) {
  doc::Document d = doc::Document::create("doc", 80, 60, color::ColorMode::Rgb, color::SampleType::U8);
  const doc::LayerId id = layer.id;
  d.layers.push_back(std::move(layer));
  Session s;
  s.add_document(std::move(d), std::nullopt);
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

TEST(LayerMenuPeer, ExportedFilesReadBackAtTheTrimmedSize) {
  if (!have("identify")) GTEST_SKIP() << "ImageMagick is not installed";
  doc::Layer l = doc::Layer::raster("logo", {color::ColorMode::Rgb, color::SampleType::U8, true});
  std::get<raster::Surface>(l.content).fill_rect({7, 9, 40, 30}, std::array<float, 4>{0.2f, 0.4f, 0.9f, 1.0f});
  Session s = with_layer(std::move(l));
  const auto dir = scratch("export");
  for (const char* name : {"a.png", "a.jpg", "a.tif"}) {
    const std::string path = (dir / name).string();
    const std::string id = std::string_view(name).ends_with(".png") ? "layer.quickExportAsPng" : "layer.exportAs";
    auto r = s.execute(id, json{{"path", path}});
    ASSERT_TRUE(r) << name << ": " << r.error().message();
    EXPECT_EQ((*r)["width"], 33);
    EXPECT_EQ((*r)["height"], 21);
    EXPECT_EQ(output_of(fmt::format("identify -format '%w %h' '{}' 2>/dev/null", path)), "33 21") << name;
  }
  std::filesystem::remove_all(dir);
}

// Run by the test below inside the private bus: reveals two awkward names.
TEST(LayerMenuPeer, RevealChild) {
  const char* dir = std::getenv("QV_REVEAL_DIR");
  if (!dir) GTEST_SKIP() << "runs inside RevealCallReachesTheSessionBus";
  for (const char* name : {"-n.psd", "a b,%.psd"}) {
    doc::SmartObject so;
    so.source = doc::LinkedSource{(std::filesystem::path(dir) / name).string()};
    Session s = with_layer(doc::Layer::create("linked", std::move(so)));
    auto r = s.execute("layer.smartObjects.revealInFinder", json::object());
    ASSERT_TRUE(r) << r.error().message();
  }
  // The senders run detached; give them time to deliver.
  ::usleep(500'000);
}

TEST(LayerMenuPeer, RevealCallReachesTheSessionBus) {
  if (!have("dbus-run-session") || !have("dbus-monitor") || !std::filesystem::exists("/usr/bin/dbus-send"))
    GTEST_SKIP() << "dbus-run-session, dbus-monitor or dbus-send is missing";
  const auto dir = scratch("reveal");
  const auto log = dir / "monitor.log";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto script = dir / "run.sh";
  std::ofstream(script) << fmt::format(
      "dbus-monitor --session 'type=method_call,interface=org.freedesktop.FileManager1' > '{}' 2>/dev/null &\n"
      "m=$!\nsleep 0.5\nQV_REVEAL_DIR='{}' '{}' --gtest_filter=LayerMenuPeer.RevealChild >/dev/null 2>&1\nr=$?\n"
      "sleep 0.5\nkill $m\nexit $r\n",
      log.string(), dir.string(), self);
  ASSERT_EQ(std::system(fmt::format("timeout 60 dbus-run-session -- sh '{}' 2>/dev/null", script.string()).c_str()), 0);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string seen = text.str();
  EXPECT_NE(seen.find("member=ShowItems"), std::string::npos) << seen;
  EXPECT_NE(seen.find(fmt::format("string \"file://{}/-n.psd\"", dir.string())), std::string::npos) << seen;
  EXPECT_NE(seen.find(fmt::format("string \"file://{}/a%20b%2C%25.psd\"", dir.string())), std::string::npos) << seen;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace layer_menu_peer
