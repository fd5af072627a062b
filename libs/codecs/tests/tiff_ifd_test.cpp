// The TIFF directory walker, value readers and the metadata taken from tags.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/codecs/tiff.h"
#include "quorvantis/codecs/tiff_ifd.h"
#include "tiff_fixtures.h"

namespace qc = quorvantis::codecs;
namespace ti = quorvantis::codecs::tiff_ifd;
namespace tf = qvtest::tiff;
using qvtest::Bytes;
using tf::Tag;

namespace {

tf::Dir dir(std::vector<Tag> tags = {{256, 3, {4}}, {257, 3, {4}}}) { return tf::Dir{std::move(tags), {}}; }

ti::Info walk(const Bytes& b) {
  auto f = ti::File::parse(b);
  EXPECT_TRUE(f);
  auto info = ti::info_of(*f);
  EXPECT_TRUE(info) << info.error().text();
  return info ? *info : ti::Info{};
}

std::string walk_error(const Bytes& b) {
  auto f = ti::File::parse(b);
  auto info = ti::info_of(*f);
  return info ? std::string("ok") : info.error().text();
}

}  // namespace

TEST(TiffIfdTest, HeadersAndFirstDirectory) {
  EXPECT_FALSE(ti::File::parse(Bytes{'I', 'M', 42, 0, 8, 0, 0, 0}));
  EXPECT_FALSE(ti::File::parse(Bytes{'I', 'I', 42, 0, 8, 0, 0}));
  EXPECT_FALSE(ti::File::parse(Bytes{'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}));
  auto big = ti::File::parse(Bytes{'M', 'M', 0, 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16});
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->big);
  EXPECT_FALSE(big->little_endian);
  EXPECT_EQ(big->first_ifd, 16u);
  const std::string missing = "Tiff: malformed data: the first image directory is missing or cut off";
  for (std::uint8_t first : {0, 4, 200}) EXPECT_EQ(walk_error(Bytes{'I', 'I', 42, 0, first, 0, 0, 0, 0, 0}), missing);
  // A BigTIFF directory of 65536 entries is unreadable; the count is checked first.
  Bytes b{'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(walk_error(b), missing);
}

TEST(TiffIfdTest, ChainsLoopsAndSubIfds) {
  // Loop back to the first directory.
  tf::Dir a = dir(), c = dir();
  c.next = 0;
  auto loop = walk(tf::build({a, c}));
  EXPECT_EQ(loop.pages.size(), 2u);
  EXPECT_FALSE(loop.complete);

  // SubIFDs 0, sub, 0 (as LONG): one sub-chain, walked before the next page.
  tf::Dir main0{{{256, 3, {4}}, {257, 3, {4}}, {330, 4, {99, 2, 99}}}, {}};
  tf::Dir main1 = dir();
  tf::Dir sub = dir({{256, 3, {2}}, {257, 3, {2}}, {254, 4, {1}}});
  sub.sub = true;
  sub.next = -1;
  Bytes file = tf::build({main0, main1, sub});
  auto info = walk(file);
  ASSERT_EQ(info.pages.size(), 3u);
  EXPECT_TRUE(info.complete);
  EXPECT_EQ(info.pages[1].parent, std::optional<std::size_t>{0});
  EXPECT_EQ(info.pages[1].kind, ti::PageKind::Reduced);
  EXPECT_EQ(info.pages[1].width, 2u);
  EXPECT_FALSE(info.pages[2].parent);

  // A SubIFD pointing at a directory already seen ends that chain.
  tf::Dir self{{{256, 3, {4}}, {257, 3, {4}}, {330, 4, {0}}}, {}};
  auto again = walk(tf::build({self}));
  EXPECT_EQ(again.pages.size(), 1u);
  EXPECT_FALSE(again.complete);
}

TEST(TiffIfdTest, PageLimitAndKinds) {
  std::vector<tf::Dir> many(10001, dir({{256, 3, {1}}}));
  auto info = walk(tf::build(many));
  EXPECT_EQ(info.pages.size(), ti::kMaxPages);
  EXPECT_FALSE(info.complete);

  auto kinds = walk(tf::build({dir({{254, 4, {4}}, {256, 3, {4}}, {257, 3, {4}}}),
                               dir({{254, 4, {1}}, {256, 3, {4}}, {257, 3, {4}}}),
                               dir({{255, 3, {2}}, {256, 3, {4}}, {257, 3, {4}}})}));
  EXPECT_EQ(kinds.pages[0].kind, ti::PageKind::Mask);
  EXPECT_EQ(kinds.pages[1].kind, ti::PageKind::Reduced);
  EXPECT_EQ(kinds.pages[2].kind, ti::PageKind::Reduced);
  EXPECT_EQ(ti::default_page(kinds.pages), 0u);  // nothing qualifies
  auto thumb_first = walk(tf::build({dir({{254, 4, {1}}, {256, 3, {4}}, {257, 3, {4}}}), dir()}));
  EXPECT_EQ(ti::default_page(thumb_first.pages), 1u);
}

TEST(TiffIfdTest, ValueReaders) {
  for (bool bigtiff : {false, true}) {
    Bytes b = tf::build({dir({{256, 3, {4}},
                              {300, 3, {1, 2, 3}},
                              {301, 0, {5}},
                              {302, 14, {5}},
                              {282, 5, {(300ull << 32) | 1}},
                              {283, 5, {(72ull << 32) | 0}},
                              {284, 2, {'a', 0}}})},
                        {.bigtiff = bigtiff});
    auto f = ti::File::parse(b);
    auto d = f->ifd(f->first_ifd);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->entries.size(), 5u);  // types 0 and 14 vanish
    const auto* shorts = ti::find(d->entries, 300);
    // Three SHORTs live outside a classic entry, inside a BigTIFF one.
    EXPECT_EQ(shorts->value_offset >= d->offset, bigtiff);
    EXPECT_EQ(f->tag_uints(d->entries, 300, 10), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(f->tag_uints(d->entries, 300, 2), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_FALSE(f->tag_uints(d->entries, 301, 10));
    EXPECT_FALSE(f->uint(*ti::find(d->entries, 282), 0));
    EXPECT_FALSE(f->uint(*ti::find(d->entries, 284), 0));
    EXPECT_EQ(f->tag_f64(d->entries, 282), 300.0);
    EXPECT_FALSE(f->tag_f64(d->entries, 283));
    EXPECT_EQ(f->tag_f64(d->entries, 256), 4.0);
  }
}

TEST(TiffMetadataTest, TagsToMetadata) {
  auto meta = [](std::vector<Tag> tags) {
    Bytes b = tf::build({dir(std::move(tags))});
    auto f = ti::File::parse(b);
    auto d = f->ifd(f->first_ifd);
    std::optional<Bytes> icc = Bytes{9};
    auto m = qc::tiff::metadata(*f, *d, icc);
    return std::pair{m, icc};
  };
  auto [m, icc] = meta({tf::ascii(271, std::string("Maker\0", 6)), tf::ascii(270, std::string("\0\0", 2)),
                        tf::ascii(700, std::string("<xmp/>\0\0", 8)), {34675, 7, {1, 2, 3, 4, 5}},
                        {282, 5, {(300ull << 32) | 1}}, {283, 5, {(300ull << 32) | 1}}});
  EXPECT_EQ(m.text, (std::vector<std::pair<std::string, std::string>>{{"Make", "Maker"}}));
  EXPECT_EQ(m.xmp, qvtest::bytes("<xmp/>"));
  EXPECT_EQ(icc, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(m.dpi, (std::pair{300.0f, 300.0f}));
  EXPECT_FALSE(m.exif);

  auto [cm, no_icc] = meta({{34675, 3, {1, 2}},
                            {282, 5, {(118ull << 32) | 1}},
                            {283, 5, {(118ull << 32) | 1}},
                            {296, 3, {3}},
                            {700, 1, {0xFF, 0xFE}}});
  EXPECT_FALSE(no_icc);
  EXPECT_FALSE(cm.xmp);
  ASSERT_TRUE(cm.dpi);
  EXPECT_NEAR(cm.dpi->first, 299.72f, 0.001f);
  EXPECT_FALSE(meta({{282, 5, {(300ull << 32) | 1}}, {283, 5, {(300ull << 32) | 1}}, {296, 3, {1}}}).first.dpi);
  EXPECT_FALSE(meta({{282, 5, {(300ull << 32) | 1}}}).first.dpi);
  EXPECT_FALSE(meta({{282, 5, {1}}, {283, 5, {(300ull << 32) | 1}}}).first.dpi);
}

TEST(TiffMetadataTest, PhotoshopBlocksAndOrientation) {
  // First directory: the later entry wins; a bad range drops both blocks.
  Bytes two = tf::build({dir({{34377, 7, {1, 2, 3, 4, 5}}, {34377, 7, {6, 7, 8, 9, 10}}, {37724, 1, {1}}})});
  auto ps = qc::tiff::photoshop_tags(two);
  ASSERT_TRUE(ps.image_resources);
  EXPECT_EQ(Bytes(ps.image_resources->begin(), ps.image_resources->end()), (Bytes{6, 7, 8, 9, 10}));
  EXPECT_EQ(ps.image_source_data->size(), 1u);
  Bytes bad = tf::build({dir({{34377, 7, {1, 2, 3, 4, 5}}, {37724, 7, {1, 2, 3, 4, 5}, 100000}})});
  auto none = qc::tiff::photoshop_tags(bad);
  EXPECT_FALSE(none.image_resources);
  EXPECT_FALSE(none.image_source_data);

  struct Case {
    Tag tag;
    std::uint16_t expected;
  };
  const Case cases[] = {{{274, 3, {0}}, 1}, {{274, 3, {9}}, 1}, {{274, 3, {6, 6}}, 1}, {{274, 4, {6}}, 6},
                        {{274, 3, {3}}, 3}, {{274, 5, {(3ull << 32) | 1}}, 1}};
  for (const Case& c : cases) EXPECT_EQ(qc::tiff::orientation(tf::build({dir({c.tag})})), c.expected);
  EXPECT_EQ(qc::tiff::orientation(Bytes{1, 2, 3}), 1);
  EXPECT_EQ(qc::tiff::orientation(tf::build({dir({{274, 3, {5}}})}), 1), 1);
}
