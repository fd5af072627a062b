// The ZIP container: the writer's exact bytes and limits, the reader's
// structural checks and entry decoding.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "quorvantis/format/zip.h"

namespace {

using namespace quorvantis::format;
using namespace quorvantis::format::zip;

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void put16(Bytes& o, std::uint32_t v) {
  o.push_back(static_cast<std::uint8_t>(v));
  o.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An archive assembled field by field, for what our writer never makes.
struct Crafted {
  struct Item {
    std::string name;
    Bytes data;  // as stored
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;  // uncompressed, central header
    bool zero_local_sizes = false;
  };
  std::vector<Item> items;
  std::string comment;
  std::int64_t extra_entries = 0;  // added to the count in the end record

  void add(std::string name, Bytes stored, std::uint16_t method = 0, std::optional<Bytes> plain = std::nullopt) {
    const Bytes& content = plain ? *plain : stored;
    Item it{std::move(name), stored, method, 0, crc32(content), static_cast<std::uint32_t>(content.size())};
    items.push_back(std::move(it));
  }

  Bytes build() const {
    Bytes out;
    Bytes central;
    for (const Item& it : items) {
      // From the flags to the name length, both headers alike.
      auto common = [&](Bytes& o, bool zero_sizes) {
        put16(o, it.flags);
        put16(o, it.method);
        put16(o, 0);
        put16(o, 0x21);
        put32(o, zero_sizes ? 0 : it.crc);
        put32(o, zero_sizes ? 0 : static_cast<std::uint32_t>(it.data.size()));
        put32(o, zero_sizes ? 0 : it.size);
        put16(o, static_cast<std::uint32_t>(it.name.size()));
      };
      std::uint32_t offset = static_cast<std::uint32_t>(out.size());
      put32(out, 0x04034B50);
      put16(out, 20);
      common(out, it.zero_local_sizes);
      put16(out, 0);
      out.insert(out.end(), it.name.begin(), it.name.end());
      out.insert(out.end(), it.data.begin(), it.data.end());
      if (it.flags & 8) {  // data descriptor
        put32(out, 0x08074B50);
        put32(out, it.crc);
        put32(out, static_cast<std::uint32_t>(it.data.size()));
        put32(out, it.size);
      }
      put32(central, 0x02014B50);
      put16(central, 20);
      put16(central, 20);
      common(central, false);
      put16(central, 0);
      put16(central, 0);
      put16(central, 0);
      put16(central, 0);
      put32(central, 0);
      put32(central, offset);
      central.insert(central.end(), it.name.begin(), it.name.end());
    }
    std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    auto count = static_cast<std::uint32_t>(static_cast<std::int64_t>(items.size()) + extra_entries);
    put16(out, count);
    put16(out, count);
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
  }
};

Bytes deflate_raw(const Bytes& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, in.size()));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string open_error(const Bytes& archive) {
  auto r = ZipReader::open(archive);
  return r ? std::string("opened") : r.error().text();
}

TEST(Zip, Crc32) {
  EXPECT_EQ(crc32({}), 0u);
  EXPECT_EQ(crc32(bytes("123456789")), 0xCBF43926u);
}

TEST(Zip, WrittenBytesAreFixedByNamesAndData) {
  auto write = [] {
    ZipWriter w;
    EXPECT_TRUE(w.add("manifest.json", bytes("{}")));
    EXPECT_TRUE(w.add("blobs/a.zst", bytes("data")));
    return *std::move(w).finish();
  };
  Bytes a = write();
  EXPECT_EQ(a, write());
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 14), (Bytes{0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x08, 0x00, 0x00,
                                                     0x00, 0x00, 0x21, 0x00}));
  // Two local entries (30 + 13 + 2, 30 + 11 + 4), two central headers (46 + 13, 46 + 11), the end record.
  EXPECT_EQ(a.size(), 45u + 45u + 59u + 57u + 22u);

  auto reader = ZipReader::open(a);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->entries().size(), 2u);
  EXPECT_EQ(reader->entries()[1], (Entry{"blobs/a.zst", 4, 4, 45 + 30 + 11, crc32(bytes("data")), 0}));
  EXPECT_EQ(*reader->read_by_name("manifest.json", 2), Bytes({'{', '}'}));
}

TEST(Zip, EmptyArchive) {
  Bytes a = *ZipWriter{}.finish();
  EXPECT_EQ(a.size(), 22u);
  auto r = ZipReader::open(a);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->entries().empty());
}

// Borrowed entries, with their CRC given, make the same archive as copied
// ones, whether joined in memory or read back piece by piece.
TEST(Zip, BorrowedEntriesMakeTheSameArchive) {
  auto own = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  const std::vector<std::pair<std::string, Bytes>> entries = {
      {"manifest.json", own("{}")}, {"blobs/a.zst", own("data")}, {"tiles/empty.zst", Bytes{}},
      {"tiles/b.zst", Bytes(70'000, 7)}, {"thumb.png", own("png")}};
  ZipWriter copied;
  for (const auto& [name, data] : entries) ASSERT_TRUE(copied.add(name, data));
  const Bytes expected = *std::move(copied).finish();

  ZipWriter mixed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, data] = entries[i];
    ASSERT_TRUE(i % 2 == 0 ? mixed.add(name, data) : mixed.add_borrowed(name, data, crc32(data)));
  }
  ZipWriter again = mixed;
  EXPECT_EQ(*std::move(mixed).finish(), expected);

  auto archive = std::move(again).finish_pieces();
  ASSERT_TRUE(archive);
  Bytes joined;
  for (const auto& piece : archive->pieces()) joined.insert(joined.end(), piece.begin(), piece.end());
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(archive->size(), expected.size());
  EXPECT_EQ(archive->concat(), expected);
  // The borrowed data is not copied into the archive.
  EXPECT_TRUE(std::any_of(archive->pieces().begin(), archive->pieces().end(),
                          [&](const auto& piece) { return piece.data() == entries[3].second.data(); }));
}

TEST(Zip, WriterLimits) {
  ZipWriter w;
  for (int i = 0; i < 65'535; ++i) ASSERT_TRUE(w.add("e", {}));
  auto over = w.add("f", bytes("x"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "unsupported .qorvix feature: more than 65535 zip entries (ZIP64 not supported)");
  auto archive = std::move(w).finish();
  ASSERT_TRUE(archive);
  auto r = ZipReader::open(*archive);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->entries().size(), 65'535u);

  // An entry of 4 GiB is refused before any of it is read: the pages are
  // reserved, never touched.
  const std::size_t huge = std::size_t{1} << 32;
  void* p = ::mmap(nullptr, huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "no address space for the 4 GiB case";
  ZipWriter big;
  auto r4 = big.add("big", {static_cast<const std::uint8_t*>(p), huge});
  ::munmap(p, huge);
  ASSERT_FALSE(r4);
  EXPECT_EQ(r4.error().text(), "unsupported .qorvix feature: zip entry over 4 GiB");
  EXPECT_EQ(big.entry_count(), 0);
}

TEST(Zip, OpeningRefusesDamagedStructure) {
  Crafted one;
  one.add("a.txt", {'h', 'i'});
  const Bytes good = one.build();
  const std::size_t cd = 30 + 5 + 2;  // where the central directory starts

  struct Case {
    std::string what;
    Bytes archive;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"short", Bytes(21, 0), "corrupt .qorvix bundle: not a zip archive (too short)"});
  cases.push_back({"no end record", Bytes(100, 0), "corrupt .qorvix bundle: zip end-of-central-directory not found"});
  {
    Bytes b = good;
    b[b.size() - 6] = 0xFF;  // central directory offset far out
    cases.push_back({"directory range", b, "corrupt .qorvix bundle: zip central directory out of range"});
  }
  {
    Crafted c = one;
    c.extra_entries = 1;
    cases.push_back({"claims more", c.build(), "corrupt .qorvix bundle: truncated zip central directory entry"});
  }
  {
    Bytes b = good;
    b[cd] = 'X';
    cases.push_back({"bad central signature", b, "corrupt .qorvix bundle: bad zip central directory entry"});
  }
  {
    Bytes b = good;
    b[cd + 28] = 200;  // name length past the directory
    cases.push_back({"name range", b, "corrupt .qorvix bundle: zip entry name out of range"});
  }
  {
    Bytes b = good;
    b[cd + 30] = 10;  // extra field past the directory
    cases.push_back({"entry range", b, "corrupt .qorvix bundle: zip central directory entry out of range"});
  }
  {
    Bytes b = good;
    b[cd + 8] |= 1;
    cases.push_back({"encrypted", b, "unsupported .qorvix feature: encrypted zip entries"});
  }
  {
    Bytes b = good;
    b[0] = 'X';
    cases.push_back({"local signature", b, "corrupt .qorvix bundle: bad zip local header"});
  }
  {
    Bytes b = good;
    b[cd + 20] = 100;  // compressed size past the archive
    cases.push_back({"data range", b, "corrupt .qorvix bundle: zip entry `a.txt` out of range"});
  }
  {
    Bytes b = good;
    b[cd + 42] = 0xF0;  // local header offset past the archive
    cases.push_back({"local offset", b, "corrupt .qorvix bundle: truncated zip"});
  }
  for (const auto& c : cases) EXPECT_EQ(open_error(c.archive), c.text) << c.what;
}

TEST(Zip, EndRecordSearch) {
  Crafted c;
  c.add("a", {'1'});
  c.comment = std::string(65'535, 'c');
  EXPECT_EQ(open_error(c.build()), "opened");

  // A second end-record signature inside the comment: the one nearest the end counts.
  Bytes fake;  // an end record of an empty archive
  put32(fake, 0x06054B50);
  fake.resize(22, 0);
  c.comment = std::string(100, 'c') + std::string(fake.begin(), fake.end());
  Bytes archive = c.build();
  auto r = ZipReader::open(archive);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->entries().empty());

  Bytes far = c.build();
  far.insert(far.end(), 65'600, 0);  // end record now beyond reach
  EXPECT_EQ(open_error(far), "corrupt .qorvix bundle: zip end-of-central-directory not found");
}

TEST(Zip, ReadingEntries) {
  const Bytes text(5000, 'z');
  Crafted c;
  c.add("stored", text);
  c.add("deflated", deflate_raw(text), 8, text);
  c.add("stored", {'s', 'e', 'c', 'o', 'n', 'd'});
  c.add("\xff\xfe name", {'u'});
  c.add("method 9", {'x'}, 9);
  c.add("method 12", {'x'}, 12);
  Crafted::Item descriptor{"descriptor", text, 0, 8, crc32(text), 5000, true};
  c.items.push_back(descriptor);
  Crafted::Item wrong{"wrong size", text, 0, 0, crc32(text), 4999};
  c.items.push_back(wrong);
  Crafted::Item bad_crc{"bad crc", text, 0, 0, 1, 5000};
  c.items.push_back(bad_crc);
  Bytes bomb_plain(100'000, 0);
  Crafted::Item bomb{"bomb", deflate_raw(bomb_plain), 8, 0, crc32(bomb_plain), 10};
  c.items.push_back(bomb);
  // Decoding stops one byte past the stated size, never reaching the cut.
  const Bytes bomb_packed = deflate_raw(bomb_plain);
  Crafted::Item cut_bomb{"cut bomb", Bytes(bomb_packed.begin(), bomb_packed.begin() + bomb_packed.size() / 2), 8, 0,
                         crc32(bomb_plain), 10};
  c.items.push_back(cut_bomb);
  const Bytes packed = deflate_raw(text);
  Crafted::Item cut{"cut", Bytes(packed.begin(), packed.begin() + 10), 8, 0, crc32(text), 5000};
  c.items.push_back(cut);
  const Bytes archive = c.build();
  auto r = ZipReader::open(archive);
  ASSERT_TRUE(r) << r.error().text();

  EXPECT_EQ(*r->read_by_name("stored", 5000), text);  // the first of two
  EXPECT_EQ(*r->read_by_name("deflated", 5000), text);
  EXPECT_EQ(*r->read_by_name("descriptor", 5000), text);
  EXPECT_EQ(*r->read_by_name("\xef\xbf\xbd\xef\xbf\xbd name", 1), Bytes{'u'});

  struct Case {
    std::string name;
    std::uint64_t limit;
    std::string text;
  } cases[] = {
      {"stored", 4999, "limit exceeded: zip entry `stored` is 5000 bytes (max 4999)"},
      {"method 9", 10, "unsupported .qorvix feature: zip compression method 9 for `method 9`"},
      {"method 12", 10, "unsupported .qorvix feature: zip compression method 12 for `method 12`"},
      {"wrong size", 5000, "corrupt .qorvix bundle: zip entry `wrong size` has wrong size"},
      {"bad crc", 5000, "corrupt .qorvix bundle: zip entry `bad crc` failed its CRC check"},
      {"bomb", 10, "corrupt .qorvix bundle: zip entry `bomb` has wrong size"},
      {"cut bomb", 100'000, "corrupt .qorvix bundle: zip entry `cut bomb` has wrong size"},
      // The name asked for is shown as UTF-8.
      {"\xff\xfe name", 10, "corrupt .qorvix bundle: missing `\xef\xbf\xbd\xef\xbf\xbd name`"},
      {"absent", 10, "corrupt .qorvix bundle: missing `absent`"},
  };
  for (const auto& k : cases) {
    auto got = r->read_by_name(k.name, k.limit);
    ASSERT_FALSE(got) << k.name;
    EXPECT_EQ(got.error().text(), k.text);
  }
  auto cut_read = r->read_by_name("cut", 5000);
  ASSERT_FALSE(cut_read);
  EXPECT_TRUE(cut_read.error().text().starts_with("corrupt .qorvix bundle: zip entry `cut`: "))
      << cut_read.error().text();
}

TEST(Zip, FindByName) {
  ZipWriter w;
  for (std::string_view name : {"b", "a", "B", "a", "ab", ""}) ASSERT_TRUE(w.add(name, bytes(name)));
  const Bytes small = *std::move(w).finish();
  auto r = ZipReader::open(small);
  ASSERT_TRUE(r);
  const struct {
    std::string_view name;
    int position;  // in directory order; -1: none
  } cases[] = {{"a", 1}, {"b", 0}, {"B", 2}, {"A", -1}, {"ab", 4}, {"", 5}, {"a ", -1}, {"c", -1}};
  for (const auto& c : cases)
    EXPECT_EQ(r->find(c.name), c.position < 0 ? nullptr : &r->entries()[static_cast<std::size_t>(c.position)])
        << '"' << c.name << '"';

  // The largest archive: names out of order, each found at its own place.
  ZipWriter full;
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < 65'535; ++i) {
    names.push_back("tiles/" + std::to_string(i * 40'503u % 65'537u) + ".zst");
    ASSERT_TRUE(full.add(names.back(), {}));
  }
  const Bytes archive = *std::move(full).finish();
  auto big = ZipReader::open(archive);
  ASSERT_TRUE(big);
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(big->find(names[i]), &big->entries()[i]) << names[i];
  EXPECT_EQ(big->find("tiles/65537.zst"), nullptr);
}

TEST(Zip, FieldReaders) {
  Bytes b{1, 2, 3, 4};
  EXPECT_EQ(*u16_at(b, 2), 0x0403);
  EXPECT_EQ(*u32_at(b, 0), 0x04030201u);
  EXPECT_EQ(u16_at(b, 3).error().text(), "corrupt .qorvix bundle: truncated zip");
  EXPECT_FALSE(u32_at(b, 1));
  EXPECT_FALSE(u32_at(b, UINT64_MAX));
}

}  // namespace
