#include "quorvantis/gpu/health.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "quorvantis/gpu/recording.h"

namespace quorvantis::gpu::health {
namespace {

TEST(FirstLine, Cases) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\n\n   third line\r\nfourth", "third line"},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + "\u2026"},
      {" \t\n \r\n\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(first_line(c.in), c.out) << c.in;
  // Characters, not bytes.
  std::string e;
  for (int i = 0; i < 201; ++i) e += "\u00e9";
  std::string want;
  for (int i = 0; i < 200; ++i) want += "\u00e9";
  EXPECT_EQ(first_line(e), want + "\u2026");
}

TEST(FaultText, Kinds) {
  EXPECT_EQ(text({Fault::Kind::Lost, ""}), "GPU device lost");
  EXPECT_EQ(text({Fault::Kind::Lost, "x"}), "GPU device lost: x");
  EXPECT_EQ(text({Fault::Kind::Error, "bad"}), "GPU error: bad");
}

TEST(DeviceHealth, MarkKeepsTheFirstLossOverErrors) {
  DeviceHealth h;
  EXPECT_FALSE(h.fault());
  record_error(h, {ErrorFilter::OutOfMemory, "ignored"});
  EXPECT_EQ(h.fault(), (Fault{Fault::Kind::Error, "Out of Memory"}));
  record_lost(h, DeviceLostReason::Destroyed, "");
  EXPECT_EQ(h.fault(), (Fault{Fault::Kind::Lost, "device destroyed"}));
  record_error(h, {ErrorFilter::Validation, "later"});
  record_lost(h, DeviceLostReason::Unknown, "second");
  EXPECT_EQ(h.fault(), (Fault{Fault::Kind::Lost, "device destroyed"}));
  EXPECT_EQ(h.errors(), 2u);
}

TEST(DeviceHealth, ErrorsClassifyAndShorten) {
  DeviceHealth two;
  record_error(two, {ErrorFilter::Validation, "first\nmore"});
  record_error(two, {ErrorFilter::Validation, "second"});
  EXPECT_EQ(two.fault(), (Fault{Fault::Kind::Error, "first"}));
  DeviceHealth caps;
  record_error(caps, {ErrorFilter::Validation, "Buffer DESTROYED while in use"});
  EXPECT_EQ(caps.fault()->kind, Fault::Kind::Lost);
  DeviceHealth longer;
  record_error(longer, {ErrorFilter::Internal, std::string(300, 'x')});
  EXPECT_EQ(longer.fault()->message, std::string(200, 'x') + "\u2026");
}

TEST(DeviceHealth, WatchRoutesDeviceCallbacksAndWaitStopsWhenFaulted) {
  auto device = recording::create();
  auto h = DeviceHealth::watch(*device);
  EXPECT_TRUE(h->wait(*device));
  const auto polls = device->polls();
  device->report({ErrorFilter::Validation, "oops"});  // uncaptured: recorded, not fatal
  EXPECT_EQ(h->fault(), (Fault{Fault::Kind::Error, "oops"}));
  EXPECT_FALSE(h->wait(*device));
  EXPECT_EQ(device->polls(), polls);  // no poll once faulted
  auto lost = recording::create();
  auto h2 = DeviceHealth::watch(*lost);
  lost->lose(DeviceLostReason::Unknown, "");
  EXPECT_FALSE(h2->wait(*lost));
  EXPECT_EQ(h2->fault(), (Fault{Fault::Kind::Lost, "lost by the driver"}));
}

}  // namespace
}  // namespace quorvantis::gpu::health
