#include "quorvantis/format/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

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
