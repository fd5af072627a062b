#include <gtest/gtest.h>

#include "quorvantis/engine/build_info.h"
#include "quorvantis/engine/errors.h"

namespace {

using quorvantis::doc::LayerId;
using quorvantis::engine::EngineError;

TEST(EngineError, DisplayTexts) {
  const struct {
    EngineError error;
    const char* text;
  } cases[] = {
      {EngineError::UnknownCommand{"file.nope"}, "unknown command `file.nope`"},
      {EngineError::Unavailable{"edit.fill", "no document open"},
       "command `edit.fill` is not available right now: no document open"},
      {EngineError::InvalidParams{"jobs.cancel", "`job` must be a job id"},
       "invalid parameters for `jobs.cancel`: `job` must be a job id"},
      {EngineError::NoDocument{}, "no active document"},
      {EngineError::NoSuchLayer{LayerId{42}}, "no such layer LayerId(42)"},
      {EngineError::Failed{"disk full"}, "disk full"},
      {EngineError::Failed{""}, ""},
      {EngineError::Cancelled{}, "cancelled"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
  // The variant order is part of the interface.
  EXPECT_EQ(EngineError(EngineError::Cancelled{}).value.index(), 6u);
}

TEST(BuildInfo, LongVersion) {
  using quorvantis::engine::build_info::long_version_of;
  EXPECT_EQ(long_version_of("", ""), "0.4.2 (dev build)");
  EXPECT_EQ(long_version_of("", "2026-11-24"), "0.4.2 (2026-11-24)");
  EXPECT_EQ(long_version_of(" abc ", ""), "0.4.2 (abc)");
  EXPECT_EQ(long_version_of("0123456789abcdef", " 2026-11-24\n"), "0.4.2 (012345678, 2026-11-24)");
  EXPECT_EQ(quorvantis::engine::build_info::long_version(), "0.4.2 (2026-11-24)");
}

}  // namespace
