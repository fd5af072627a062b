// The profile folder: which files count, labels, hiding by label, the
// folders scanned and importing into the user folder.

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/write.h"
#include "quorvantis/engine/am_profiles.h"

namespace quorvantis::engine::am_profiles {
namespace {

namespace fs = std::filesystem;
using cms::profile::ColorSpace;

std::vector<std::uint8_t> gray_profile(std::string_view description) {
  return cms::write::encode(cms::builtin::gray(description, cms::builtin::srgb_curve()));
}

void put(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

class AmProfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("qv_profiles_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "sys");
    reset_for_tests();
    set_system_root_for_tests(root / "sys");
  }
  void TearDown() override {
    reset_for_tests();
    fs::remove_all(root);
  }
  fs::path root;
};

TEST_F(AmProfilesTest, CandidatesLabelsAndOrder) {
  const fs::path dir = root / "user";
  put(dir / "b.ICM", gray_profile("Shared"));
  put(dir / "a.icc", gray_profile("  Shared  "));
  put(dir / "blank.icc", gray_profile("   "));
  put(dir / "x.icc.bak", gray_profile("Bak"));
  put(dir / "x.iccx", gray_profile("Iccx"));
  put(dir / ".icc", gray_profile("Dot"));
  put(dir / "text.icc", std::vector<std::uint8_t>{'h', 'i'});
  std::vector<Found> found;
  EXPECT_EQ(scan(dir, found), std::nullopt);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].path.filename(), "a.icc");
  EXPECT_EQ(found[0].label, "Shared");
  EXPECT_EQ(found[1].path.filename(), "b.ICM");
  EXPECT_EQ(found[2].label, "blank");
  EXPECT_NE(scan(root / "missing", found), std::nullopt);

  set_user_dir(dir);
  const std::string a = (dir / "a.icc").string();
  EXPECT_EQ(label_for(a), std::nullopt);  // nothing scanned yet
  const auto grays = available(ColorSpace::Gray);
  ASSERT_EQ(grays.size(), 2u);  // the second "Shared" is hidden
  EXPECT_EQ(grays[0], (std::pair<std::string, std::string>{a, "Shared"}));
  EXPECT_EQ(label_for(a), "Shared");
  EXPECT_TRUE(available(ColorSpace::Rgb).empty());
  EXPECT_TRUE(available(ColorSpace::Cmyk).size() == 3u);  // the carried printing conditions only
  refresh();
  EXPECT_EQ(label_for(a), std::nullopt);
}

TEST_F(AmProfilesTest, SystemFoldersInOrder) {
  put(root / "sys/usr/share/color/icc/zz/p.icc", gray_profile("Z"));
  put(root / "sys/usr/share/color/icc/Ab/p.icc", gray_profile("A"));
  fs::create_directories(root / "sys/usr/share/color/icc/ab");
  const auto folders = system_folders(root / "sys", "/xdg", "/home/u");
  const std::vector<fs::path> expected{root / "sys/usr/share/color/icc",     root / "sys/usr/share/color/icc/Ab",
                                       root / "sys/usr/share/color/icc/ab",  root / "sys/usr/share/color/icc/zz",
                                       root / "sys/usr/local/share/color/icc", "/xdg/icc",
                                       "/home/u/.color/icc"};
  EXPECT_EQ(folders, expected);
  EXPECT_EQ(system_folders(root / "sys", "", nullptr).size(), 5u);

  // The user folder hides system profiles of the same label.
  put(root / "user/mine.icc", gray_profile("Z"));
  set_user_dir(root / "user");
  const auto grays = available(ColorSpace::Gray);
  ASSERT_EQ(grays.size(), 2u);
  EXPECT_EQ(grays[0].first, (root / "user/mine.icc").string());
  EXPECT_EQ(grays[1].second, "A");
}

TEST_F(AmProfilesTest, Import) {
  put(root / "in/Blank Name.icc", gray_profile(""));
  put(root / "in/note.icc", std::vector<std::uint8_t>{'t', 'e', 'x', 't'});
  EXPECT_EQ(import(root / "in/Blank Name.icc").error(), "no folder for imported profiles");
  set_user_dir(root / "user/deep");
  auto done = import(root / "in/Blank Name.icc");
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->path, root / "user/deep/Blank Name.icc");
  EXPECT_EQ(done->label, "Blank Name.icc");
  EXPECT_EQ(done->space, ColorSpace::Gray);
  EXPECT_TRUE(fs::exists(done->path));
  // Importing the installed file again writes nothing; another file of the
  // same name replaces it whole, leaving no temporary file behind.
  EXPECT_TRUE(import(done->path).has_value());
  put(root / "other/Blank Name.icc", gray_profile("Replacement"));
  auto replaced = import(root / "other/Blank Name.icc");
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->label, "Replacement");
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "user/deep"), fs::directory_iterator()), 1);
  const std::string text_error = import(root / "in/note.icc").error();
  EXPECT_TRUE(text_error.starts_with((root / "in/note.icc").string() + ": not an ICC profile (")) << text_error;
}

TEST_F(AmProfilesTest, PrintingConditionsLeadTheCmykList) {
  ASSERT_NE(bundled("FOGRA39"), nullptr);
  EXPECT_EQ(bundled("FOGRA39")->description, "FOGRA39L Coated");
  EXPECT_EQ(bundled("fogra39 "), nullptr);
  EXPECT_EQ(bundled("fogra-39"), nullptr);
  EXPECT_EQ(bundled("fogra47"), nullptr);  // no published data carried
  EXPECT_EQ(label_for("fogra28"), "FOGRA28L Web Coated");

  // A user profile of the same description is hidden behind the carried one.
  const auto fogra = cms::builtin::stored_printing("fogra39");
  put(root / "user/my-press.icc", std::vector<std::uint8_t>(fogra.begin(), fogra.end()));
  set_user_dir(root / "user");
  const auto cmyk = available(ColorSpace::Cmyk);
  ASSERT_EQ(cmyk.size(), 3u);
  EXPECT_EQ(cmyk[0], (std::pair<std::string, std::string>{"fogra39", "FOGRA39L Coated"}));
  EXPECT_EQ(cmyk[1].first, "fogra29");
  EXPECT_EQ(cmyk[2].first, "fogra28");
  EXPECT_TRUE(available(ColorSpace::Rgb).empty());
}

}  // namespace
}  // namespace quorvantis::engine::am_profiles
