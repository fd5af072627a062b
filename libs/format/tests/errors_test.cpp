#include "quorvantis/format/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "quorvantis/base/utf8.h"
#include "quorvantis/format/manifest.h"
#include "quorvantis/format/options.h"

namespace quorvantis::format {
namespace {

TEST(FormatError, DisplayTexts) {
  struct Case {
    FormatError error;
    FormatErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {FormatError::corrupt("missing `manifest.json`"), FormatErrorKind::Corrupt,
       "corrupt .qorvix bundle: missing `manifest.json`"},
      {FormatError::unsupported("preview: too large"), FormatErrorKind::Unsupported,
       "unsupported .qorvix feature: preview: too large"},
      {FormatError::newer_format(2, 1), FormatErrorKind::NewerFormat,
       "bundle written by a newer version (format 2, this build reads up to 1)"},
      {FormatError::limit("layer groups nested deeper than 100"), FormatErrorKind::LimitExceeded,
       "limit exceeded: layer groups nested deeper than 100"},
      {FormatError::non_finite("document.resolution_dpi"), FormatErrorKind::NonFinite,
       "`document.resolution_dpi` is NaN or infinite, which a .qorvix manifest cannot hold; reset that value and "
       "save again"},
      {FormatError::io(IoError::from_errno(ENOENT)), FormatErrorKind::Io, "I/O: No such file or directory"},
      {FormatError::json("missing field `id`"), FormatErrorKind::Json, "manifest JSON: missing field `id`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.kind(), c.kind);
  }
}

// Messages quote input bytes; the display text shows what is not UTF-8 as
// U+FFFD and keeps everything else.
TEST(FormatError, DisplayTextsAreUtf8) {
  struct Case {
    FormatError error;
    const char* text;
  };
  const Case cases[] = {
      {FormatError::corrupt("invalid tile hash `ab\xFF\xFE" "cd`"),
       "corrupt .qorvix bundle: invalid tile hash `ab\uFFFD\uFFFD" "cd`"},
      {FormatError::json("unknown variant `R\xE2\x82" "b`, expected one of `Rgb`"),
       "manifest JSON: unknown variant `R\uFFFD" "b`, expected one of `Rgb`"},
      {FormatError::limit("`tiles/\xC0\xAF.zst` is 9 bytes (max 1)"),
       "limit exceeded: `tiles/\uFFFD\uFFFD.zst` is 9 bytes (max 1)"},
      {FormatError::io(IoError::with_text(std::errc::io_error, "cannot read /tmp/\xED\xA0\x80.qorvix")),
       "I/O: cannot read /tmp/\uFFFD\uFFFD\uFFFD.qorvix"},
      {FormatError::non_finite("document.layers[0].\xFF"),
       "`document.layers[0].\uFFFD` is NaN or infinite, which a .qorvix manifest cannot hold; reset that value and "
       "save again"},
      {FormatError::json("caf\xC3\xA9 \xF0\x9F\x99\x82"), "manifest JSON: caf\xC3\xA9 \xF0\x9F\x99\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);

  // A manifest whose bytes break off inside a string: the parser's message
  // quotes them.
  for (const char* text : {"{\"format_version\": 1, \"generator\": \"\xC3\x28\"}", "{\"format_version\xFF\": 1}",
                           "{\"format_version\": 1, \"document\": {\"id\": 1, \"name\": \"\xE0\x80\", \"x\": }}"}) {
    auto r = manifest::read_manifest_text(text);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(base::utf8::is_valid(r.error().text())) << r.error().text();
    EXPECT_NE(r.error().text().find("\uFFFD"), std::string::npos) << r.error().text();
  }
}

TEST(FormatError, IoErrorsKeepTheirKind) {
  IoError e = IoError::from_errno(EACCES);
  EXPECT_TRUE(e.is(std::errc::permission_denied));
  EXPECT_FALSE(e.is(std::errc::no_such_file_or_directory));
  IoError composed{e.kind, "cannot save a: denied"};
  EXPECT_TRUE(composed.is(std::errc::permission_denied));
  EXPECT_TRUE(IoError::with_text(std::errc::invalid_argument, "x").is(std::errc::invalid_argument));
}

TEST(Options, NativeExtensions) {
  for (const char* yes : {"qorvix", "ambl", "QORVIX", "Ambl", "qOrViX"}) EXPECT_TRUE(is_native_extension(yes)) << yes;
  for (const char* no : {".qorvix", "qorvix ", "qorvi", "amb", "", "ambl.", "q\xC3\x96rvix"})
    EXPECT_FALSE(is_native_extension(no)) << no;
}

}  // namespace
}  // namespace quorvantis::format
