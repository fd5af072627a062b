// The camera RAW route: developed documents and their notes, the Raw
// Develop entry's checks and white balance, and the preview fallback.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../raw/tests/fixtures.h"
#include "io_fixtures.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/io/import.h"
#include "quorvantis/io/routes.h"

namespace qv_io_test {
namespace {

namespace io = quorvantis::io;
namespace qraw = quorvantis::raw;
using rawtest::TiffBuilder;

rawtest::Bytes small_dng(std::optional<std::string> make = std::nullopt, std::optional<std::string> model = std::nullopt) {
  rawtest::DngLayout s;
  s.width = 16;
  s.height = 12;
  s.data = rawtest::mosaic(16, 12, "RGGB", 16, 0, {0.5, 1.0, 0.7});
  if (make) s.ifd0_tags.push_back({271, rawtest::ascii(*make)});
  if (model) s.ifd0_tags.push_back({50708, rawtest::ascii(*model)});
  return rawtest::make_dng(s);
}

TEST(RawImport, DngBecomesA16BitProPhotoDocumentWithItsNote) {
  const auto file = small_dng("Canon", "Canon EOS R5");
  EXPECT_EQ(io::route_of("x.dng", file), io::Route::Raw);
  auto r = io::import_with("x.dng", file, quorvantis::raster::interrupt::default_hooks(), io::Services{});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->document.depth, quorvantis::color::SampleType::U16);
  EXPECT_EQ(r->document.size.width, 16);
  ASSERT_TRUE(r->document.icc_profile);
  EXPECT_FALSE(r->preview_only);
  ASSERT_FALSE(r->warnings.empty());
  EXPECT_EQ(r->warnings[0],
            "DNG from Canon EOS R5 developed with default settings (ahd demosaic, as-shot white balance) into 16-bit "
            "ProPhoto RGB (ROMM primaries, D50, gamma 1.8)");
}

// Small files of every vendor kind the decoders read, each opened as a
// developed 16-bit document with its note.
TEST(RawImport, VendorFilesBecomeDocuments) {
  using namespace rawtest;
  const auto scene = [](std::uint32_t w, std::uint32_t h, std::uint16_t bits) {
    return mosaic(w, h, "RGGB", bits, 0, {0.5, 1.0, 0.7});
  };
  NefLayout nef;
  nef.width = 64;
  nef.height = 16;
  nef.bits = 12;
  nef.values = scene(64, 16, 12);
  nef.table = NefTableLayout{0x46, 0x00, {nef.values[0], nef.values[1], nef.values[64], nef.values[65]}};
  NefLayout nrw = nef;
  nrw.compressed = false;
  nrw.raw_in_ifd0 = true;
  nrw.model = "COOLPIX P7800";
  NefLayout pef = nrw;
  pef.make = "PENTAX";
  pef.model = "PENTAX K-3";
  pef.maker_note = false;
  ArwLayout arw;
  arw.width = 64;
  arw.height = 16;
  arw.values = scene(64, 16, 11);
  OrfLayout orf;
  orf.width = 64;
  orf.height = 16;
  orf.samples = scene(64, 16, 12);
  const Bytes rw2 = rw2_file(scene(60, 16, 12), 60, 16, 12, 0, "DC-S1");
  struct Case {
    const char* name;
    Bytes file;
    std::int32_t width;
    std::string note;
  };
  const Case cases[] = {
      {"x.nef", make_nef(nef), 64, "NEF from NIKON CORPORATION NIKON D850 developed"},
      {"x.nrw", make_nef(nrw), 64, "NEF from NIKON CORPORATION COOLPIX P7800 developed"},
      {"x.pef", make_nef(pef), 64, "PEF from PENTAX K-3 developed"},
      {"x.arw", make_arw(arw), 64, "ARW from SONY ILCE-7M3 developed"},
      {"x.orf", make_orf(orf), 16, "ORF from OLYMPUS IMAGING CORP. E-M1 developed"},  // orientation 8: turned
      {"x.rw2", rw2, 60, "RW2 from Panasonic DC-S1 developed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(io::route_of(c.name, c.file), io::Route::Raw) << c.name;
    auto r = io::raw::import_raw(c.name, c.file);
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_FALSE(r->preview_only) << c.name;
    EXPECT_EQ(r->document.depth, quorvantis::color::SampleType::U16) << c.name;
    EXPECT_TRUE(r->document.icc_profile) << c.name;
    EXPECT_EQ(r->document.size.width, c.width) << c.name;
    ASSERT_FALSE(r->warnings.empty()) << c.name;
    EXPECT_EQ(r->warnings[0], c.note + " with default settings (ahd demosaic, as-shot white balance) into 16-bit "
                                       "ProPhoto RGB (ROMM primaries, D50, gamma 1.8)")
        << c.name;
  }
}

TEST(RawImport, CameraNamesInTheNote) {
  struct Case {
    std::optional<std::string> make, model;
    std::string start;
  };
  const Case cases[] = {
      {"Canon", "Canon EOS R5", "CR2 from Canon EOS R5 developed"},
      {" NIKON CORPORATION ", "NIKON D850", "CR2 from NIKON CORPORATION NIKON D850 developed"},
      {"nikon", "NIKON D850", "CR2 from NIKON D850 developed"},
      {"Sony", std::nullopt, "CR2 from Sony developed"},
      {std::nullopt, "ILCE-7M3", "CR2 from ILCE-7M3 developed"},
      {"  ", std::nullopt, "CR2 developed"},
      {std::nullopt, std::nullopt, "CR2 developed"},
  };
  for (const Case& c : cases) {
    qraw::develop::Developed d;
    d.width = 1;
    d.height = 1;
    d.pixels = {1, 2, 3};
    d.make = c.make;
    d.model = c.model;
    d.warnings = {"later warning"};
    auto r = io::raw::developed_document("x.cr2", "CR2", d, "developed");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->warnings.size(), 2u);
    EXPECT_EQ(r->warnings[0], c.start + " into 16-bit ProPhoto RGB (ROMM primaries, D50, gamma 1.8)")
        << c.make.value_or("-") << " / " << c.model.value_or("-");
    EXPECT_EQ(r->warnings[1], "later warning");
  }
}

TEST(RawImport, TunedExposureRangeAndWhiteBalance) {
  const auto file = small_dng();
  struct Case {
    float exposure;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {10.0f, ""},
      {-10.0f, ""},
      {10.01f, "malformed camera raw: exposure 10.01 EV is out of range"},
      {std::numeric_limits<float>::quiet_NaN(), "malformed camera raw: exposure nan EV is out of range"},
  };
  for (const Case& c : cases) {
    quorvantis::algo::camera_raw::CameraRaw settings;
    settings.exposure = c.exposure;
    auto r = io::raw::import_raw_tuned("x.dng", file, settings);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.exposure;
    } else {
      ASSERT_FALSE(r) << c.exposure;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }

  quorvantis::algo::camera_raw::CameraRaw settings;
  settings.temperature = 100;
  settings.tint = -100;
  settings.exposure = 0.5f;
  auto r = io::raw::import_raw_tuned("x.dng", file, settings);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->second);
  EXPECT_EQ(r->first.warnings[0],
            "DNG from Quorvantis Synthetic developed in Raw Develop (exposure +0.50 EV, as-shot white balance, temperature +100, tint -100) "
            "into 16-bit ProPhoto RGB (ROMM primaries, D50, gamma 1.8)");
}

TEST(RawImport, TunedMultipliersFollowTheSliders) {
  struct Case {
    double temperature, tint;
    std::array<double, 3> factors;
  };
  const Case cases[] = {
      {100, -100, {1.35, 1.25, 0.65}},
      {-100, 100, {0.65, 0.75, 1.35}},
      {0, 0, {1, 1, 1}},
      {250, -400, {1.35, 1.25, 0.65}},  // clamped to the sliders' range
  };
  const std::array<double, 3> as_shot{2.0, 1.0, 1.5};
  for (const Case& c : cases) {
    const auto m = io::raw::tuned_multipliers(as_shot, c.temperature, c.tint);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[k], as_shot[k] * c.factors[k], 1e-12) << c.temperature << " " << k;
  }
}

// A JPEG of `width` x `height` with an EXIF block holding `orientation`
// (none when 0).
rawtest::Bytes jpeg(std::uint32_t width, std::uint32_t height, std::uint16_t orientation) {
  auto bytes = codecs::encode(counting_image(width, height, codecs::ChannelLayout::Rgb, codecs::SampleType::U8),
                              codecs::Format::Jpeg, {})
                   .value();
  if (orientation == 0) return bytes;
  TiffBuilder exif;
  int d = exif.add_dir();
  exif.set(d, 274, rawtest::shorts({orientation}));
  rawtest::Bytes block = exif.build();
  rawtest::Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), block.begin(), block.end());
  const std::size_t len = app1.size() - 2;
  app1[2] = static_cast<std::uint8_t>(len >> 8);
  app1[3] = static_cast<std::uint8_t>(len);
  bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
  return bytes;
}

// A Nikon compressed NEF without its linearization table, which the decoder
// refuses, with its orientation and an optional JPEG thumbnail.
rawtest::Bytes refused_nef(std::uint16_t orientation, std::optional<rawtest::Bytes> preview) {
  TiffBuilder b;
  int d = b.add_dir();
  b.set(d, 256, rawtest::longs({8}));
  b.set(d, 257, rawtest::longs({8}));
  b.set(d, 258, rawtest::shorts({12}));
  b.set(d, 259, rawtest::shorts({34713}));
  b.set(d, 262, rawtest::shorts({32803}));
  b.set(d, 271, rawtest::ascii("NIKON CORPORATION"));
  b.set(d, 274, rawtest::shorts({orientation}));
  if (preview) {
    int blob = b.add_blob(*preview);
    b.set(d, 513, rawtest::blob_offsets({blob}));
    b.set(d, 514, rawtest::blob_sizes({*preview}));
  }
  return b.build();
}

TEST(RawImport, RefusedVariantsOpenTheirPreview) {
  struct Case {
    const char* what;
    std::uint16_t preview_orientation, raw_orientation;
    std::int32_t width, height;
  };
  const Case cases[] = {
      {"preview says 1, raw header 6: turned", 1, 6, 24, 40},
      {"no EXIF in the preview, raw header 6: turned", 0, 6, 24, 40},
      {"preview says 3: its own tag wins over the raw header", 3, 6, 40, 24},
      {"both upright", 1, 1, 40, 24},
  };
  for (const Case& c : cases) {
    const auto file = refused_nef(c.raw_orientation, jpeg(40, 24, c.preview_orientation));
    auto r = io::raw::import_raw("x.nef", file);
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    EXPECT_TRUE(r->preview_only) << c.what;
    EXPECT_EQ(r->document.depth, quorvantis::color::SampleType::U8) << c.what;
    EXPECT_EQ(r->document.size.width, c.width) << c.what;
    EXPECT_EQ(r->document.size.height, c.height) << c.what;
    ASSERT_FALSE(r->warnings.empty());
    EXPECT_EQ(r->warnings[0],
              "NEF: Nikon compressed NEF without a linearization table (maker note 0x96) is not supported yet; "
              "opened the camera's embedded 40x24 JPEG preview instead (8-bit, not the raw sensor data)")
        << c.what;
  }
}

TEST(RawImport, FailuresWithoutAFallback) {
  quorvantis::algo::camera_raw::CameraRaw settings;
  const auto with_preview = refused_nef(1, jpeg(8, 8, 0));
  const rawtest::Bytes cr3 = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'c', 'r', 'x', ' ', 0, 0, 0, 0};
  struct Case {
    const char* what;
    std::expected<io::ImportResult, io::IoError> result;
    std::string error;
  };
  Case cases[] = {
      {"refused without a preview", io::raw::import_raw("x.nef", refused_nef(1, std::nullopt)),
       "unsupported camera raw: Nikon compressed NEF without a linearization table (maker note 0x96)"},
      {"CR3 without a preview", io::raw::import_raw("x.cr3", cr3),
       "unsupported camera raw: Canon CR3 (ISO BMFF / CRX) is not decoded yet"},
      {"Raw Develop does not fall back",
       [&]() -> std::expected<io::ImportResult, io::IoError> {
         auto r = io::raw::import_raw_tuned("x.nef", with_preview, settings);
         if (!r) return std::unexpected(r.error());
         return std::move(r->first);
       }(),
       "unsupported camera raw: Nikon compressed NEF without a linearization table (maker note 0x96)"},
      {"a plane over the limits is not a refusal",
       io::raw::import_raw_with("x.dng", small_dng(), [] {
         io::raw::DevelopOptions o;
         o.limits.max_pixels = 10;
         return o;
       }()),
       ""},
  };
  for (Case& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    if (c.error.empty()) {
      EXPECT_TRUE(c.result.error().text().starts_with("camera raw exceeds limits: ")) << c.what;
    } else {
      EXPECT_EQ(c.result.error().text(), c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace qv_io_test
