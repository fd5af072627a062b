// Golden images: one small document per effect kind (and per fill kind and
// split shape), rendered and compared with a stored PNG within a small
// tolerance, so a regression in any of them shows. Set QV_UPDATE_GOLDEN=1
// to write the images afresh (then look at them before keeping them).

#include <gtest/gtest.h>

#if QV_HAVE_PNG
#include <png.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "golden_scenes.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/fx_cache.h"

namespace quorvantis::compose::test {
namespace golden_test {

#if QV_HAVE_PNG

std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_DATA_DIR) / "golden" / (name + ".png");
}

bool write_png(const std::filesystem::path& path, const Rgba8Image& img) {
  std::filesystem::create_directories(path.parent_path());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = img.width;
  image.height = img.height;
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, img.bytes.data(), 0, nullptr) != 0;
}

std::optional<Rgba8Image> read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Rgba8Image out;
  out.width = image.width;
  out.height = image.height;
  out.bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) return std::nullopt;
  return out;
}

TEST(Golden, EveryEffectKindMatchesItsImage) {
  const bool update = std::getenv("QV_UPDATE_GOLDEN") != nullptr;
  constexpr int kTolerance = 2;  // of 255, per channel
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    const Rgba8Image img = flat(scene.build()).to_rgba8();
    const auto path = golden_path(scene.name);
    if (update) {
      ASSERT_TRUE(write_png(path, img));
      continue;
    }
    const auto expected = read_png(path);
    ASSERT_TRUE(expected.has_value()) << path;
    ASSERT_EQ(expected->width, img.width);
    ASSERT_EQ(expected->height, img.height);
    int worst = 0;
    std::size_t at_byte = 0;
    for (std::size_t i = 0; i < img.bytes.size(); ++i) {
      const int d = std::abs(int{img.bytes[i]} - int{expected->bytes[i]});
      if (d > worst) {
        worst = d;
        at_byte = i;
      }
    }
    EXPECT_LE(worst, kTolerance) << "pixel " << (at_byte / 4) % img.width << ", " << (at_byte / 4) / img.width;
  }
}

#else

TEST(Golden, EveryEffectKindMatchesItsImage) { GTEST_SKIP() << "built without libpng"; }

#endif

// The scenes also render the same whatever the tile side (maps are built
// once per render and only cropped by the tiles) and the thread count.
TEST(Golden, ScenesDoNotDependOnTheTileSideOrThreads) {
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    const doc::Document d = scene.build();
    fx_cache::purge_effect_cache();
    const Buffer reference = render(d, kCanvas, 7);
    fx_cache::purge_effect_cache();
    EXPECT_TRUE(same_bits(reference, render(d, kCanvas, 256)));
    fx_cache::purge_effect_cache();
    const base::par::ThreadLimit one(1);
    EXPECT_TRUE(same_bits(reference, render(d, kCanvas, 16)));
  }
}

}  // namespace golden_test
}  // namespace quorvantis::compose::test
