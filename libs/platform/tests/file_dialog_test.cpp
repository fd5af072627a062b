#include "quorvantis/platform/file_dialog.h"

#include <gtest/gtest.h>

#include "quorvantis/base/log.h"
#include "support.h"

namespace quorvantis::platform::file_dialog {
namespace {

using ui::FileDialogRequest;

FileDialogRequest save(std::string path) { return {FileDialogRequest::Save{std::move(path)}}; }
FileDialogRequest open(bool multiple) { return {FileDialogRequest::Open{multiple}}; }

std::vector<std::string> names(const std::vector<Filter>& filters) {
  std::vector<std::string> out;
  for (const auto& f : filters) out.push_back(f.name + ":" + f.extensions.front());
  return out;
}

const std::vector<std::string> kStandard = {"Ambrelune:ambl", "PSD:psd",     "PSB:psb",     "PDF:pdf",
                                            "TIFF:tif",       "PNG:png",     "JPEG:jpg",    "WebP:webp",
                                            "GIF:gif",        "BMP:bmp",     "Targa:tga",   "OpenEXR:exr",
                                            "QuorVantis:qorvix"};

std::vector<std::string> standard_with_first(const std::string& first) {
  std::vector<std::string> out = {first};
  for (const auto& n : kStandard)
    if (n != first) out.push_back(n);
  return out;
}

TEST(SaveFilters, FollowTheSuggestedExtension) {
  struct Case {
    const char* suggested;
    std::vector<std::string> filters;
  };
  std::vector<std::string> tiff_first = kStandard;
  tiff_first.insert(tiff_first.begin(), "TIFF:tiff");
  std::vector<std::string> jpeg_first = kStandard;
  jpeg_first.insert(jpeg_first.begin(), "JPEG:jpeg");
  const Case cases[] = {
      {"untitled.psd", standard_with_first("PSD:psd")},
      {"/home/u/Pictures/shot.PNG", standard_with_first("PNG:png")},
      {"untitled.qorvix", standard_with_first("QuorVantis:qorvix")},
      {"swatches.ACO", {"Color Swatches:aco"}},
      {"dir/colours.ase", {"Swatch Exchange:ase"}},
      {"scan.tiff", tiff_first},
      {"photo.jpeg", jpeg_first},
      {"untitled", kStandard},
      {".hidden", kStandard},
      {"dir.d/..", kStandard},
      {"", kStandard},
  };
  for (const auto& c : cases) EXPECT_EQ(names(filters_for(save(c.suggested))), c.filters) << c.suggested;
}

TEST(OpenFilters, AllFormatsThenNative) {
  auto filters = filters_for(open(false));
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].name, "All Formats");
  ASSERT_EQ(filters[0].extensions.size(), 49u);
  EXPECT_EQ(filters[0].extensions.front(), "ambl");
  EXPECT_EQ(filters[0].extensions[2], "psd");
  EXPECT_EQ(filters[0].extensions.back(), "icm");
  EXPECT_EQ(filters[1], (Filter{"Ambrelune", {"ambl", "qorvix"}}));
}

TEST(HelperArguments, ZenityAndKdialog) {
  struct Case {
    Helper helper;
    FileDialogRequest request;
    std::optional<std::uint64_t> window;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {Helper::Zenity,
       save("/home/u/out.ACO"),
       std::nullopt,
       {"zenity", "--file-selection", "--save", "--filename=/home/u/out.ACO", "--file-filter=Color Swatches | *.aco"}},
      {Helper::Zenity,
       save("b.ase"),
       77,
       {"zenity", "--file-selection", "--save", "--filename=b.ase", "--file-filter=Swatch Exchange | *.ase",
        "--attach=77"}},
      {Helper::Kdialog,
       save("/tmp/c.aco"),
       5,
       {"kdialog", "--attach", "5", "--getsavefilename", "/tmp/c.aco", "*.aco|Color Swatches"}},
  };
  for (const auto& c : cases) EXPECT_EQ(helper_arguments(c.helper, c.request, c.window), c.argv);

  auto several = helper_arguments(Helper::Zenity, open(true), std::nullopt);
  ASSERT_GE(several.size(), 6u);
  EXPECT_EQ(several[2], "--multiple");
  EXPECT_EQ(several[3], "--separator=\n");
  EXPECT_TRUE(several[4].starts_with("--file-filter=All Formats | *.ambl *.qorvix *.psd "));
  EXPECT_EQ(several[5], "--file-filter=Ambrelune | *.ambl *.qorvix");
  auto one = helper_arguments(Helper::Kdialog, open(false), std::nullopt);
  EXPECT_EQ(one[1], "--getopenfilename");
  EXPECT_TRUE(one[3].ends_with("\n*.ambl *.qorvix|Ambrelune"));
}

TEST(Answers, PathsCancelsAndReplacedBytes) {
  auto out = [](int status, std::string_view text) {
    return ProcessOutput{status, Bytes(text.begin(), text.end())};
  };
  using Paths = std::vector<std::string>;
  struct Case {
    const char* what;
    FileDialogRequest request;
    ProcessOutput output;
    std::optional<ui::FileDialogAnswer> answer;
  };
  const Case cases[] = {
      {"one of several", open(false), out(0, "/a.png\n/b.png\n"), ui::FileDialogAnswer{Paths{"/a.png"}}},
      {"several", open(true), out(0, "/a.png\n/b c.png\n"), ui::FileDialogAnswer{Paths{"/a.png", "/b c.png"}}},
      {"save", save("x.png"), out(0, "/out/x.png\n"), ui::FileDialogAnswer{std::string("/out/x.png")}},
      {"invalid UTF-8", save("x.png"), out(0, "/out/\xff.png\n"), ui::FileDialogAnswer{std::string("/out/\xEF\xBF\xBD.png")}},
      {"cancelled", open(true), out(1, ""), std::nullopt},
      {"helper error", save("x.png"), out(-1, "/out/x.png"), std::nullopt},
      {"nothing chosen", open(false), out(0, "\n"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto answer = read_answer(c.request, c.output);
    ASSERT_EQ(answer.has_value(), c.answer.has_value()) << c.what;
    if (answer) {
      EXPECT_EQ(answer->value, c.answer->value) << c.what;
    }
  }
}

TEST(Entry, AbsentWithoutHelperAndZenityPreferred) {
  base::log::testing::Capture log;
  auto runner = std::make_shared<testing::FakeRunner>();
  EXPECT_FALSE(make_entry(runner, std::nullopt));
  EXPECT_EQ(log.records().size(), 1u);
  runner->programs = {"kdialog", "zenity"};
  EXPECT_EQ(find_helper(*runner), Helper::Zenity);
  runner->programs = {"kdialog"};
  EXPECT_EQ(find_helper(*runner), Helper::Kdialog);
}

// Waits for the answer the waiter thread sends.
std::variant<ui::FileDialogReceiver::Waiting, ui::FileDialogReceiver::Closed, std::optional<ui::FileDialogAnswer>>
await(ui::FileDialogReceiver& receiver) {
  decltype(receiver.poll()) got = ui::FileDialogReceiver::Waiting{};
  testing::eventually([&] {
    got = receiver.poll();
    return !std::holds_alternative<ui::FileDialogReceiver::Waiting>(got);
  });
  return got;
}

TEST(Entry, StubZenityAnswersOnTheDialogThread) {
  testing::TempDir dir;
  const auto args = dir.path() / "args";
  // Records its arguments one per line, then answers like zenity: the
  // chosen paths, or exit status 1 when asked for a save (cancel).
  testing::write_script(dir.path(), "zenity",
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args.string() +
                            "'\ncase \"$*\" in *--save*) exit 1;; esac\nprintf '/p/one.png\\n/p/two.png\\n'");
  testing::PathPrefix prefix(dir.path());
  auto entry = make_entry(system_runner(), 42);
  ASSERT_TRUE(entry);

  int wakes = 0;
  auto [reply, receiver] = ui::file_dialog_channel([&] { ++wakes; });
  entry(open(true), std::move(reply));
  auto got = await(receiver);
  auto* answer = std::get_if<std::optional<ui::FileDialogAnswer>>(&got);
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ((*answer)->value, (ui::FileDialogAnswer{std::vector<std::string>{"/p/one.png", "/p/two.png"}}.value));
  EXPECT_EQ(wakes, 1);
  const std::string recorded = testing::slurp(args);
  EXPECT_NE(recorded.find("--multiple\n"), std::string::npos);
  EXPECT_NE(recorded.find("--file-filter=Ambrelune | *.ambl *.qorvix\n"), std::string::npos);
  EXPECT_NE(recorded.find("--attach=42\n"), std::string::npos);

  auto [reply2, receiver2] = ui::file_dialog_channel([] {});
  entry(save("/some/folder/name.psd"), std::move(reply2));
  got = await(receiver2);
  answer = std::get_if<std::optional<ui::FileDialogAnswer>>(&got);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer) << "a cancel is an absent answer";
  EXPECT_NE(testing::slurp(args).find("--filename=/some/folder/name.psd\n--file-filter=PSD | *.psd\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quorvantis::platform::file_dialog
