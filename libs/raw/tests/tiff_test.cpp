#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/raw/tiff.h"

namespace quorvantis::raw::tiff {
namespace {

using rawtest::Bytes;
using rawtest::TiffBuilder;

void le16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(Bytes& b, std::uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
void entry(Bytes& b, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
  le16(b, tag);
  le16(b, type);
  le32(b, count);
  le32(b, value);
}
Bytes header(std::uint32_t first) {
  Bytes b{'I', 'I', 42, 0};
  le32(b, first);
  return b;
}
std::vector<std::uint64_t> offsets(const std::vector<Ifd>& ifds) {
  std::vector<std::uint64_t> out;
  for (const auto& i : ifds) out.push_back(i.offset);
  return out;
}

TEST(RawTiff, WalkIsDepthFirstPreOrder) {
  for (bool le : {true, false}) {
    TiffBuilder b(le);
    int ifd0 = b.add_dir(), exif = b.add_dir(), s1 = b.add_dir(), s2 = b.add_dir(), ifd1 = b.add_dir(),
        s1child = b.add_dir();
    b.set(ifd0, 256, rawtest::longs({1}));
    b.set(ifd0, 330, rawtest::dir_offsets({s1, s2}));
    b.set(ifd0, 34665, rawtest::dir_offsets({exif}));
    for (int d : {exif, s1, s2, ifd1, s1child}) b.set(d, 256, rawtest::longs({d}));
    b.set(s1, 330, rawtest::dir_offsets({s1child}));
    b.link(ifd0, ifd1);
    Bytes bytes = b.build();
    Tiff t = rawtest::view(bytes);
    std::vector<std::uint32_t> order;
    for (const auto& ifd : t.all_ifds()) order.push_back(*t.tag_uint(ifd.entries, 256));
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 1, 2, 5, 3, 4})) << "little endian " << le;
  }
}

TEST(RawTiff, WalkLimits) {
  // first_ifd 0 reads nothing.
  Bytes none = header(0);
  EXPECT_TRUE(rawtest::view(none).all_ifds().empty());

  // Entry counts 0 and 4097 are not directories; 4096 is.
  for (std::uint32_t n : {0u, 4097u, 4096u}) {
    Bytes b = header(8);
    le16(b, n);
    for (std::uint32_t i = 0; i < n; ++i) entry(b, 256, 3, 1, i);
    le32(b, 0);
    auto ifds = rawtest::view(b).all_ifds();
    EXPECT_EQ(ifds.size(), n == 4096 ? 1u : 0u) << n;
    if (n == 4096) {
      EXPECT_EQ(ifds[0].entries.size(), 4096u);
    }
  }

  // A chain of 70 directories, the last linking back to the first: 64 read.
  TiffBuilder chain;
  for (int i = 0; i < 70; ++i) {
    chain.add_dir();
    chain.set(i, 256, rawtest::longs({i}));
    if (i > 0) chain.link(i - 1, i);
  }
  chain.link(69, 0);
  Bytes c = chain.build();
  EXPECT_EQ(rawtest::view(c).all_ifds().size(), 64u);

  // A loop of two directories is followed once.
  TiffBuilder loop;
  loop.add_dir();
  loop.add_dir();
  loop.set(0, 256, rawtest::longs({0}));
  loop.set(1, 256, rawtest::longs({1}));
  loop.link(0, 1);
  loop.link(1, 0);
  Bytes l = loop.build();
  EXPECT_EQ(rawtest::view(l).all_ifds().size(), 2u);

  // SubIFDs with 20 children: the first 16 only.
  TiffBuilder subs;
  int root = subs.add_dir();
  std::vector<int> kids;
  for (int i = 0; i < 20; ++i) {
    kids.push_back(subs.add_dir());
    subs.set(kids.back(), 256, rawtest::longs({i}));
  }
  subs.set(root, 330, rawtest::dir_offsets(kids));
  Bytes s = subs.build();
  auto all = rawtest::view(s).all_ifds();
  ASSERT_EQ(all.size(), 17u);
  EXPECT_EQ(*rawtest::view(s).tag_uint(all.back().entries, 256), 15u);
}

TEST(RawTiff, DamagedDirectories) {
  // Two of five entries present, then a next link right after them that
  // points at a directory placed before this one.
  Bytes b = header(8 + 18);
  le16(b, 1);  // directory B at 8
  entry(b, 256, 3, 1, 77);
  le32(b, 0);
  ASSERT_EQ(b.size(), 8u + 18);
  le16(b, 5);
  entry(b, 256, 3, 1, 1);
  entry(b, 257, 3, 1, 2);
  le32(b, 8);
  auto ifds = rawtest::view(b).all_ifds();
  ASSERT_EQ(ifds.size(), 2u);
  EXPECT_EQ(ifds[0].entries.size(), 2u);
  EXPECT_EQ(offsets(ifds), (std::vector<std::uint64_t>{26, 8}));

  // An out-of-line value whose offset field is cut off: no directory at all.
  Bytes cut = header(8);
  le16(cut, 2);
  entry(cut, 256, 3, 1, 1);
  le16(cut, 258);
  le16(cut, 3);
  le32(cut, 3);  // 6 bytes: the offset field would follow
  le16(cut, 0);
  EXPECT_FALSE(rawtest::view(cut).ifd_at(8).has_value());

  // A directory reached only through an unreadable one is not read.
  Bytes hidden = header(8);
  le16(hidden, 0);
  le32(hidden, 14);
  le16(hidden, 1);
  entry(hidden, 256, 3, 1, 1);
  le32(hidden, 0);
  EXPECT_TRUE(rawtest::view(hidden).all_ifds().empty());

  // Children whose positions can't all be read lead nowhere.
  Bytes kids = header(8);
  le16(kids, 1);
  entry(kids, 330, 4, 3, 1000);  // the values lie past the end
  le32(kids, 0);
  EXPECT_EQ(rawtest::view(kids).all_ifds().size(), 1u);
}

TEST(RawTiff, ValueReaders) {
  TiffBuilder b(false);
  int d = b.add_dir();
  b.set(d, 1, rawtest::sshorts({-1}));
  b.set(d, 2, rawtest::rationals({1, 0, 3, 4}));
  b.set(d, 3, rawtest::srationals({-3, 2}));
  b.set(d, 4, rawtest::shorts({3}));
  b.set(d, 5, rawtest::floats({1.5}));
  b.set(d, 6, rawtest::doubles({std::numeric_limits<double>::infinity(), 2.25}));
  b.set(d, 7, rawtest::ascii("ABC"));
  b.set(d, 8, rawtest::slongs({5, -7}));
  b.set(d, 9, rawtest::byte_values({200}));
  Bytes bytes = b.build();
  Tiff t = rawtest::view(bytes);
  auto ifd = t.all_ifds().at(0);
  auto e = [&](std::uint16_t tag) { return *find(ifd.entries, tag); };
  EXPECT_EQ(t.uint(e(1), 0), std::nullopt);
  EXPECT_EQ(t.float_(e(1), 0), -1.0);
  EXPECT_EQ(t.float_(e(2), 0), std::nullopt);
  EXPECT_EQ(t.float_(e(2), 1), 0.75);
  EXPECT_EQ(t.float_(e(3), 0), -1.5);
  EXPECT_EQ(t.uint(e(4), 0), 3u);
  EXPECT_EQ(bytes[e(4).value_pos], 0);
  EXPECT_EQ(bytes[e(4).value_pos + 1], 3);
  for (std::uint16_t tag : {2, 5, 6, 7}) EXPECT_EQ(t.uint(e(tag), 0), std::nullopt) << tag;
  EXPECT_EQ(t.float_(e(5), 0), 1.5);
  EXPECT_EQ(t.float_(e(6), 0), std::nullopt);
  EXPECT_EQ(t.float_(e(6), 1), 2.25);
  EXPECT_EQ(t.uint(e(4), 1), std::nullopt);  // past the count
  EXPECT_TRUE(t.uints(e(8)).empty());        // one negative value spoils the list
  EXPECT_EQ(t.tag_floats(ifd.entries, 8), (std::vector<double>{5, -7}));
  EXPECT_TRUE(t.tag_floats(ifd.entries, 6).empty());
  EXPECT_TRUE(t.tag_floats(ifd.entries, 99).empty());
  EXPECT_EQ(t.uint(e(9), 0), 200u);
  Entry empty = e(4);
  empty.count = 0;
  EXPECT_TRUE(t.uints(empty).empty());
}

TEST(RawTiff, AsciiText) {
  struct Case {
    Bytes text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{'A', 'B', 'C', 0, 0, 0, 0, 0}, "ABC"},
      {{' ', ' ', 0}, std::nullopt},
      {{}, std::nullopt},
      {{'a', 0xFF, 'b', 0}, "a\xEF\xBF\xBD" "b"},
      {{'\t', 'x', 0xC2, 0xA0, 0}, "x"},  // trailing no-break space is white space
      {{'E', 0xE2, 0x82, 0}, "E\xEF\xBF\xBD"},  // a cut-off sequence is one replacement
  };
  for (const Case& c : cases) {
    TiffBuilder b;
    b.add_dir();
    rawtest::Value v = rawtest::undefined(c.text);
    v.type = 2;
    if (c.text.empty()) v.count = 0;
    b.set(0, 271, v);
    Bytes bytes = b.build();
    Tiff t = rawtest::view(bytes);
    EXPECT_EQ(t.tag_ascii(t.all_ifds().at(0).entries, 271), c.want);
  }
}

}  // namespace
}  // namespace quorvantis::raw::tiff
