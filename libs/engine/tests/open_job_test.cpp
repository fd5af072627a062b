// The open-file job: a worker thread reads and decodes, the session's thread
// adds the document; cancellation and unreadable files.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "engine_fixtures.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/writer.h"
#include "quorvantis/io/import.h"

namespace qv_engine {
namespace {

namespace fs = std::filesystem;

// A 3 x 2 PNG, opaque red (or with alpha).
std::vector<std::uint8_t> png(bool alpha) {
  const codecs::ChannelLayout layout = alpha ? codecs::ChannelLayout::Rgba : codecs::ChannelLayout::Rgb;
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 6; ++i) {
    data.insert(data.end(), {255, 0, 0});
    if (alpha) data.push_back(128);
  }
  auto image = codecs::Image::from_raw(3, 2, layout, codecs::SampleType::U8, std::move(data));
  return codecs::encode(*image, codecs::Format::Png, codecs::EncodeOptions{}).value();
}

fs::path temp_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const fs::path p = fs::temp_directory_path() / ("qv_open_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return p;
}

TEST(OpenJob, OpensAFileOnItsOwnThread) {
  const fs::path path = temp_file("red.png", png(false));
  Session s;
  auto started = s.start_open("red.png", OpenSource::file(path.string()));
  ASSERT_TRUE(started);
  ASSERT_TRUE(started->job());
  // Nothing reaches the session before the result is taken on its thread.
  EXPECT_TRUE(s.docs.empty());
  const json listed = s.execute("jobs.list", json()).value();
  ASSERT_EQ(listed["jobs"].size(), 1u);
  EXPECT_EQ(listed["jobs"][0]["command"], "file.open");
  EXPECT_EQ(listed["jobs"][0]["label"], "Opening red.png");
  EXPECT_TRUE(listed["jobs"][0]["document"].is_null());

  const json reply = s.wait_job(*started->job()).value();
  EXPECT_EQ(reply,
            json({{"document", 0},
                  {"name", "red.png"},
                  {"warnings", json::array()},
                  {"color",
                   {{"action", "untagged"},
                    {"working", "sRGB IEC61966-2.1"},
                    {"policy", "preserve"},
                    {"ask", false},
                    {"missing", true}}}}));
  ASSERT_EQ(s.docs.size(), 1u);
  EXPECT_EQ(s.active, 0u);
  const doc::Document& d = *s.docs[0].document();
  EXPECT_EQ(d.size, (geom::Size{3, 2}));
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_TRUE(d.layers[0].locks.transparency && d.layers[0].locks.position);
  EXPECT_EQ(d.layers[0].surface()->rgba(2, 1), (raster::Rgba{1, 0, 0, 1}));
  EXPECT_FALSE(s.docs[0].path);  // binding to the file is the opener's choice
  EXPECT_TRUE(s.journal.empty());
  fs::remove(path);
}

// The job's thread wakes the session's owner once the outcome is there to
// take: the first poll after the wake-up finds it.
TEST(OpenJob, FinishedJobWakesTheOwner) {
  Session s;
  std::promise<void> woken;
  s.job_table.wake = [&] { woken.set_value(); };
  auto started = s.start_open("a.png", OpenSource::buffer(std::make_shared<const std::vector<std::uint8_t>>(png(true))));
  ASSERT_TRUE(started && started->job());
  ASSERT_EQ(woken.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const std::vector<JobEvent> events = s.poll_jobs();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, *started->job());
  EXPECT_EQ(s.docs.size(), 1u);
}

TEST(OpenJob, BuffersAndUndecodableData) {
  Session s;
  auto ok = s.start_open("a.png", OpenSource::buffer(std::make_shared<const std::vector<std::uint8_t>>(png(true))));
  ASSERT_TRUE(ok);
  ASSERT_TRUE(s.wait_job(*ok->job()));
  EXPECT_FALSE(s.docs[0].document()->layers[0].locks.transparency);

  auto bad = s.start_open("junk.png", OpenSource::buffer(std::make_shared<const std::vector<std::uint8_t>>(16, 7)));
  ASSERT_TRUE(bad);
  EXPECT_EQ(s.wait_job(*bad->job()).error().message(), "codec: unrecognized image format");
  EXPECT_EQ(s.docs.size(), 1u);
}

TEST(OpenJob, ResolutionBeyondAFloatKeepsTheDefault) {
  // A little-endian TIFF whose XResolution is rewritten as the double 1e300.
  std::vector<std::uint8_t> data(3 * 2 * 3, 200);
  auto image = codecs::Image::from_raw(3, 2, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(data));
  image->metadata.dpi = std::pair{300.0f, 300.0f};
  std::vector<std::uint8_t> tiff = codecs::encode(*image, codecs::Format::Tiff, codecs::EncodeOptions{}).value();
  ASSERT_EQ(tiff[0], 'I');
  auto u16 = [&](std::size_t at) { return std::uint32_t(tiff[at] | tiff[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t ifd = u32(4);
  bool patched = false;
  for (std::size_t i = 0; i < u16(ifd); ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (u16(entry) != 282) continue;
    tiff[entry + 2] = 12;  // DOUBLE, as wide as the RATIONAL it replaces
    const double huge = 1e300;
    std::memcpy(&tiff[u32(entry + 8)], &huge, sizeof huge);
    patched = true;
  }
  ASSERT_TRUE(patched);
  auto go_on = [] { return false; };
  auto no_progress = [](float) {};
  auto r = io::import_with("huge.tif", tiff, raster::interrupt::Hooks{go_on, no_progress});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->document.resolution_dpi, 72.0f);
}

TEST(OpenJob, UnreadablePathIsReportedWithItsReason) {
  Session s;
  const std::string path = (fs::temp_directory_path() / "qv_no_such_dir" / "missing.png").string();
  auto started = s.start_open("missing.png", OpenSource::file(path));
  ASSERT_TRUE(started);
  const std::vector<JobEvent> events = poll_until(s, 1);
  const auto* failed_ = std::get_if<JobOutcome::Failed>(&events[0].outcome.value);
  ASSERT_NE(failed_, nullptr);
  EXPECT_EQ(failed_->message, path + ": " + std::error_code(ENOENT, std::generic_category()).message());
  EXPECT_TRUE(s.docs.empty());
}

TEST(OpenJob, CancelledOpenAddsNothing) {
  const fs::path path = temp_file("cancel.png", png(false));
  Session s;
  s.add_document(document(0), std::nullopt);
  auto started = s.start_open("cancel.png", OpenSource::file(path.string()));
  ASSERT_TRUE(started);
  const JobId id = *started->job();
  EXPECT_EQ(s.execute("jobs.cancel", json{{"job", id}}).value(), json({{"cancelled", 1}}));
  EXPECT_TRUE(s.wait_job(id).error().is<EngineError::Cancelled>());
  EXPECT_EQ(s.docs.size(), 1u);
  const json listed = s.execute("jobs.list", json()).value();
  EXPECT_EQ(listed["jobs"].back()["state"], "cancelled");
  // Another job running never refuses an open.
  auto second = s.start_open("cancel.png", OpenSource::file(path.string()));
  auto third = s.start_open("cancel.png", OpenSource::file(path.string()));
  ASSERT_TRUE(second && third);
  EXPECT_EQ(*third->job(), id + 2);
  ASSERT_TRUE(s.wait_job(*second->job()));
  EXPECT_EQ(s.wait_job(*third->job()).value()["document"], 2);
  fs::remove(path);
}

TEST(OpenJob, NativeBundles) {
  doc::Document d = document(1);
  d.name = "native";
  auto bytes = format::save_to_bytes(d, format::SaveOptions{});
  ASSERT_TRUE(bytes) << bytes.error().text();
  const fs::path zip = temp_file("bundle.ambl", *bytes);
  const fs::path folder = fs::temp_directory_path() / ("qv_open_" + std::to_string(::getpid()) + "_folder.qorvix");
  ASSERT_TRUE(format::store::QorvixWriter{}.save_dir(d, folder, format::SaveOptions{}));

  Session s;
  // A bundle in memory, a bundle file, a bundle folder.
  const std::vector<std::pair<std::string, OpenSource>> sources{
      {"x.qorvix", OpenSource::buffer(std::make_shared<const std::vector<std::uint8_t>>(*bytes))},
      {"bundle.ambl", OpenSource::file(zip.string())},
      {"folder.qorvix", OpenSource::file(folder.string() + "/")},
  };
  for (const auto& [name, source] : sources) {
    auto started = s.start_open(name, source);
    ASSERT_TRUE(started) << name;
    const auto reply = s.wait_job(*started->job());
    ASSERT_TRUE(reply) << name << ": " << reply.error().message();
    const doc::Document& opened = *s.docs[(*reply)["document"].get<std::size_t>()].document();
    EXPECT_EQ(opened.name, "native") << name;
    EXPECT_EQ(opened.layers.size(), 1u) << name;
  }
  EXPECT_EQ(s.docs.size(), 3u);

  // A damaged bundle fails with the store's own text behind the front end's prefix.
  std::vector<std::uint8_t> broken(*bytes);
  broken.resize(broken.size() / 2);
  auto bad = s.start_open("x.qorvix", OpenSource::buffer(std::make_shared<const std::vector<std::uint8_t>>(broken)));
  ASSERT_TRUE(bad);
  const auto failed_ = s.wait_job(*bad->job());
  ASSERT_FALSE(failed_);
  EXPECT_TRUE(failed_.error().message().starts_with("qorvix: corrupt .qorvix bundle: ")) << failed_.error().message();
  EXPECT_EQ(s.docs.size(), 3u);
  fs::remove(zip);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qv_engine
