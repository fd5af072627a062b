// HEIF: the refusals and the error mapping on small crafted containers (the
// pixel decoding is cross-checked against heif-convert in the peer tests).

#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/heif.h"

namespace qc = quorvantis::codecs;
namespace qh = quorvantis::codecs::heif;
using qvtest::Bytes;

namespace {

Bytes box(std::string_view type, const Bytes& payload) {
  Bytes b;
  qvtest::put_be32(b, static_cast<std::uint32_t>(8 + payload.size()));
  qvtest::append(b, qvtest::bytes(type));
  qvtest::append(b, payload);
  return b;
}

Bytes full_box(std::string_view type, std::uint8_t version, const Bytes& payload) {
  Bytes p{version, 0, 0, 0};
  qvtest::append(p, payload);
  return box(type, p);
}

Bytes ftyp() { return box("ftyp", qvtest::bytes(std::string("heic\0\0\0\0mif1heic", 16))); }

// A meta box naming item 1 as primary, of the given type.
Bytes meta(std::string_view item_type) {
  Bytes infe_payload{0, 1, 0, 0};  // item 1, protection 0
  qvtest::append(infe_payload, qvtest::bytes(item_type));
  infe_payload.push_back(0);  // empty name
  Bytes iinf_payload{0, 1};
  qvtest::append(iinf_payload, full_box("infe", 2, infe_payload));
  Bytes inner = full_box("pitm", 0, Bytes{0, 1});
  qvtest::append(inner, full_box("iinf", 0, iinf_payload));
  return full_box("meta", 0, inner);
}

}  // namespace

TEST(HeifTest, PrimaryItemType) {
  for (std::string_view type : {"hvc1", "grid", "iovl"}) {
    Bytes file = ftyp();
    qvtest::append(file, meta(type));
    EXPECT_EQ(qh::primary_item_type(file), std::string(type));
  }
  EXPECT_FALSE(qh::primary_item_type(ftyp()));
  Bytes cut = ftyp();
  Bytes m = meta("grid");
  qvtest::append(cut, std::span(m).first(m.size() - 3));
  EXPECT_FALSE(qh::primary_item_type(cut));
}

TEST(HeifTest, RefusalsAndErrorMapping) {
  // No meta box: an image sequence.
  Bytes sequence = ftyp();
  qvtest::append(sequence, box("moov", Bytes(8, 0)));
  auto seq = qc::decode(sequence);
  ASSERT_FALSE(seq);
  EXPECT_EQ(seq.error().text(),
            "Heif: this file holds an image sequence; only HEIF still images can be opened");
  // A damaged meta box is malformed, not a crash.
  Bytes damaged = ftyp();
  qvtest::append(damaged, meta("hvc1"));
  auto bad = qc::decode(damaged);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().format(), qc::Format::Heif);

  EXPECT_EQ(qh::err({qh::HeifError::Kind::Unsupported, "x"}).text(), "Heif: x");
  EXPECT_EQ(qh::err({qh::HeifError::Kind::Limit, "image would be 9 pixels, above the 4 pixel limit"}).text(),
            "limit exceeded: image would be 9 pixels, above the 4 pixel limit");
  EXPECT_EQ(qh::err({qh::HeifError::Kind::Malformed, "the HEIF decoder failed on this file"}).text(),
            "Heif: malformed data: the HEIF decoder failed on this file");
}
