#include "quorvantis/platform/services.h"

#include <signal.h>

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "quorvantis/codecs/decode.h"
#include "support.h"

namespace quorvantis::platform::services {
namespace {

using testing::FakeRunner;
using testing::TempDir;

ui::Services with_fake(std::shared_ptr<FakeRunner> runner, std::optional<std::filesystem::path> folder = {}) {
  return native(Options{std::move(folder), std::move(runner), std::nullopt});
}

doc::Document document_from_png(ui::Services& s, std::uint32_t w, std::uint32_t h) {
  const Bytes png = testing::png_of(w, h, {200, 100, 50, 255});
  auto r = s.import_bytes("picture.png", png);
  EXPECT_TRUE(r) << r.error();
  return std::move(r->document);
}

TEST(Services, EncodePngChecksTheByteCount) {
  auto s = with_fake(std::make_shared<FakeRunner>());
  const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  auto png = s.encode_png(2, 1, rgba);
  ASSERT_TRUE(png) << png.error();
  auto back = codecs::decode(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to_rgba8(), rgba);
  auto wrong = s.encode_png(3, 1, rgba);
  ASSERT_FALSE(wrong);
  EXPECT_FALSE(wrong.error().empty());
}

TEST(Services, ExportWithoutQualitiesUsesNinetyAndEighty) {
  auto s = with_fake(std::make_shared<FakeRunner>());
  const auto document = document_from_png(s, 16, 16);
  auto bytes = [&](std::string_view path, ui::ExportSettings settings) {
    auto r = s.export_document(document, path, settings);
    EXPECT_TRUE(r) << r.error();
    return r ? r->bytes : Bytes{};
  };
  ui::ExportSettings plain;
  ui::ExportSettings jpeg90 = plain, jpeg40 = plain;
  jpeg90.jpeg_quality = 90;
  jpeg40.jpeg_quality = 40;
  EXPECT_EQ(bytes("a.jpg", plain), bytes("a.jpg", jpeg90));
  EXPECT_NE(bytes("a.jpg", plain), bytes("a.jpg", jpeg40));
  ui::ExportSettings lossy = plain;
  lossy.lossless = false;
  ui::ExportSettings webp80 = lossy, webp30 = lossy;
  webp80.webp_quality = 80;
  webp30.webp_quality = 30;
  EXPECT_EQ(bytes("a.webp", lossy), bytes("a.webp", webp80));
  EXPECT_NE(bytes("a.webp", lossy), bytes("a.webp", webp30));
  EXPECT_FALSE(s.export_document(document, "a.unknownformat", plain));
}

TEST(Services, AppendTextCreatesAndAppends) {
  TempDir dir;
  auto s = with_fake(std::make_shared<FakeRunner>());
  const auto file = (dir.path() / "history.txt").string();
  ASSERT_TRUE(s.append_text(file, "one"));
  ASSERT_TRUE(s.append_text(file, "two\n"));
  EXPECT_EQ(testing::slurp(file), "onetwo\n");
  EXPECT_FALSE(s.append_text(dir.path().string(), "a folder"));
  EXPECT_FALSE(s.append_text((dir.path() / "missing" / "x.txt").string(), "x"));
}

TEST(Services, PreferencesFile) {
  TempDir dir;
  auto runner = std::make_shared<FakeRunner>();
  auto none = with_fake(runner);
  EXPECT_EQ(none.write_prefs("{}"), ui::TextResult(std::unexpected(std::string("no config directory"))));
  EXPECT_FALSE(none.read_prefs());

  // The folder does not exist before the first write.
  const auto folder = dir.path() / "settings";
  auto s = with_fake(runner, folder);
  EXPECT_FALSE(s.read_prefs());
  ASSERT_TRUE(s.write_prefs("{\"interface\":{}}"));
  EXPECT_EQ(s.read_prefs(), "{\"interface\":{}}");
  std::ofstream(folder / "preferences.json") << "\xff\xfe bad";
  EXPECT_FALSE(s.read_prefs());
  EXPECT_TRUE(s.write_file((folder / "other.bin").string(), Bytes{1, 2}));
  EXPECT_EQ(testing::slurp(folder / "other.bin"), "\x01\x02");
}

TEST(Services, OpenUrlStartsXdgOpenDetached) {
  auto runner = std::make_shared<FakeRunner>();
  auto s = with_fake(runner);
  ASSERT_TRUE(s.open_url("https://example.com/a b"));
  ASSERT_TRUE(s.open_url("/home/user/file.png"));
  // xdg-open takes no "--": a leading "-" would be read as an option.
  EXPECT_FALSE(s.open_url("--help"));
  EXPECT_FALSE(s.open_url("-x"));
  const std::vector<std::vector<std::string>> started = {{"xdg-open", "https://example.com/a b"},
                                                         {"xdg-open", "/home/user/file.png"}};
  EXPECT_EQ(runner->detached, started);
  EXPECT_TRUE(runner->calls.empty());
}

TEST(Services, OpenUrlDoesNotWaitForAnOpenerThatNeverExits) {
  TempDir dir;
  const auto seen = dir.path() / "seen";
  testing::write_script(dir.path(), "xdg-open", "echo \"$$ $1\" > '" + seen.string() + ".tmp'; mv '" +
                                                    seen.string() + ".tmp' '" + seen.string() + "'; exec sleep 600");
  testing::PathPrefix prefix(dir.path());
  auto s = native(Options{std::nullopt, nullptr, std::nullopt});
  auto done = std::async(std::launch::async, [&] { return s.open_url("https://example.com/"); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "open_url waited for the opener";
  EXPECT_TRUE(done.get());
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(seen); }));
  const std::string line = testing::slurp(seen);
  const pid_t pid = std::stoi(line);
  EXPECT_EQ(line.substr(line.find(' ') + 1), "https://example.com/\n");
  ::kill(pid, SIGKILL);

  // A missing opener is the one failure reported.
  TempDir empty;
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  ::setenv("PATH", empty.path().c_str(), 1);
  auto missing = s.open_url("https://example.com/");
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(missing);
}

TEST(Recovery, WithoutSettingsFolder) {
  auto s = with_fake(std::make_shared<FakeRunner>());
  auto document = std::make_shared<const doc::Document>(document_from_png(s, 2, 2));
  EXPECT_EQ(s.recovery_autosave(document, 1, std::nullopt),
            ui::TextResult(std::unexpected(std::string("no config directory"))));
  EXPECT_TRUE(s.recovery_take_completed().empty());
  EXPECT_TRUE(s.recovery_recover_all().empty());
  s.recovery_discard(document->id);
  s.recovery_adopt(document->id, "key");
}

TEST(Recovery, NewestFirstWithTheKeysToAdopt) {
  TempDir dir;
  std::vector<std::string> order;
  {
    auto s = with_fake(std::make_shared<FakeRunner>(), dir.path());
    auto wait_for = [&](std::size_t count) {
      std::vector<ui::AutosaveDone> done;
      testing::eventually([&] {
        for (auto& d : s.recovery_take_completed()) done.push_back(std::move(d));
        return done.size() >= count;
      });
      return done;
    };
    auto older = std::make_shared<doc::Document>(document_from_png(s, 2, 2));
    older->name = "older";
    auto newer = std::make_shared<doc::Document>(document_from_png(s, 3, 3));
    newer->name = "newer";
    ASSERT_TRUE(s.recovery_autosave(older, 7, std::string("/pictures/older.png")));
    auto first = wait_for(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].document, older->id);
    EXPECT_EQ(first[0].revision, 7u);
    EXPECT_TRUE(first[0].result);
    EXPECT_TRUE(s.recovery_take_completed().empty());
    // Saved times count in seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(s.recovery_autosave(newer, 1, std::nullopt));
    ASSERT_EQ(wait_for(1).size(), 1u);
  }
  {
    // The next run finds both.
    auto next = with_fake(std::make_shared<FakeRunner>(), dir.path());
    auto found = next.recovery_recover_all();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].document.name, "newer");
    EXPECT_EQ(found[0].path, std::nullopt);
    EXPECT_EQ(found[1].document.name, "older");
    EXPECT_EQ(found[1].path, "/pictures/older.png");
    EXPECT_NE(found[0].key, found[1].key);
    // While this run holds them, another finds none.
    EXPECT_TRUE(with_fake(std::make_shared<FakeRunner>(), dir.path()).recovery_recover_all().empty());

    // Adopted, a document's discard removes the entry it came from.
    next.recovery_adopt(found[1].document.id, found[1].key);
    next.recovery_discard(found[1].document.id);
  }
  // The entry recovered but not adopted is free again once that run ends.
  auto again = with_fake(std::make_shared<FakeRunner>(), dir.path()).recovery_recover_all();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].document.name, "newer");
}

}  // namespace
}  // namespace quorvantis::platform::services
