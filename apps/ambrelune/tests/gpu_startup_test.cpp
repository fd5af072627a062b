// The GPU start-up guard: preferences, marker forms, plan rules, the
// file lock, the completion step and the end-of-run rules.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "gpu_startup.h"
#include "quorvantis/base/json.h"
#include "quorvantis/base/log.h"
#include "test_files.h"

namespace quorvantis::app::gpu_startup {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

struct Folder : testing::TempFolder {
  Folder() : TempFolder("ambrelune-gpu") {}
  fs::path marker() const { return root / "gpu-starting.json"; }
};

TEST(RenderPrefs, ReadsThePerformanceKeys) {
  const struct {
    std::optional<std::string_view> text;
    RenderPrefs want;
  } cases[] = {
      {std::nullopt, {GpuBackend::Auto, RenderingMode::Auto}},
      {"not json", {GpuBackend::Auto, RenderingMode::Auto}},
      {R"({"performance":{"gpuBackend":"gl"}})", {GpuBackend::Gl, RenderingMode::Auto}},
      {R"({"performance":{"gpuBackend":"GL"}})", {GpuBackend::Auto, RenderingMode::Auto}},
      {R"({"performance":{"gpuBackend":"cpu"}})", {GpuBackend::Cpu, RenderingMode::Cpu}},
      {R"({"performance":{"useGpu":false}})", {GpuBackend::Auto, RenderingMode::Cpu}},
      {R"({"performance":{"useGpu":"no"}})", {GpuBackend::Auto, RenderingMode::Auto}},
      {R"({"performance":{"useGpu":false,"renderingMode":"gpu"}})", {GpuBackend::Auto, RenderingMode::Gpu}},
      {R"({"performance":{"renderingMode":"cpu"}})", {GpuBackend::Auto, RenderingMode::Cpu}},
      {R"({"performance":{"renderingMode":"fast","gpuBackend":"cpu"}})", {GpuBackend::Cpu, RenderingMode::Cpu}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_render_prefs(c.text), c.want) << (c.text ? *c.text : "<none>");
}

TEST(Marker, WritesOneSortedLineAndReadsEveryForm) {
  const Marker m{"auto", "llvmpipe", "gl", "Mesa 22", "1.0 (abc)"};
  EXPECT_EQ(marker_json(m),
            R"j({"adapter":"llvmpipe","adapterBackend":"gl","backend":"auto","driver":"Mesa 22","version":"1.0 (abc)"})j");
  EXPECT_EQ(parse_marker(marker_json(m)), m);
  const std::string long_name(300, 'a');
  const struct {
    std::string text;
    std::optional<Marker> want;
  } cases[] = {
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
      {"garbage", Marker{}},
      {"\xFF\xFE", std::nullopt},  // not UTF-8 counts as empty
      {R"({"backend":"metal","adapter":7})", Marker{.backend = "metal"}},
      {R"({"adapter":")" + long_name + "\"}", Marker{.adapter = std::string(256, 'a')}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_marker(c.text), c.want) << c.text;
}

TEST(Plan, FollowsTheFirstRuleThatApplies) {
  const std::string safe(kSafeReason);
  const struct {
    std::string what;
    RenderPrefs prefs;
    bool safe;
    std::optional<std::string_view> env;
    std::optional<Marker> leftover;
    Plan want;
  } cases[] = {
      {"defaults", {}, false, {}, {}, {GpuBackend::Auto, {}, {}, false}},
      {"gl preferred", {GpuBackend::Gl, RenderingMode::Auto}, false, {}, {}, {GpuBackend::Gl, {}, {}, false}},
      {"metal reads as auto", {GpuBackend::Metal, RenderingMode::Auto}, false, {}, {}, {GpuBackend::Auto, {}, {}, false}},
      {"cpu mode ignores override and marker", {GpuBackend::Auto, RenderingMode::Cpu}, false, "gl", Marker{},
       {GpuBackend::Cpu, {}, {}, false}},
      {"cpu mode with safe", {GpuBackend::Auto, RenderingMode::Cpu}, true, {}, {}, {GpuBackend::Cpu, {}, safe, false}},
      {"safe over gpu mode", {GpuBackend::Auto, RenderingMode::Gpu}, true, {}, {}, {GpuBackend::Cpu, {}, safe, false}},
      {"override", {}, false, " cpu ", Marker{}, {GpuBackend::Auto, "cpu", "QUORVANTIS_GPU_BACKEND=cpu overrides the backend", false}},
      {"blank override", {}, false, "  ", {}, {GpuBackend::Auto, {}, {}, false}},
      {"marker not json", {}, false, {}, Marker{}, {GpuBackend::Cpu, {}, "the previous start didn't finish on auto; using cpu", true}},
      {"marker with adapter", {}, false, {}, Marker{.backend = "metal", .adapter = "X"},
       {GpuBackend::Cpu, {}, "the previous start didn't finish on metal (X); using cpu", true}},
      {"marker auto names its adapter backend", {}, false, {}, Marker{.backend = "auto", .adapter_backend = "gl"},
       {GpuBackend::Cpu, {}, "the previous start didn't finish on gl; using cpu", true}},
      {"override marker ignored", {GpuBackend::Gl, RenderingMode::Auto}, false, {}, Marker{.backend = "env:metal"},
       {GpuBackend::Gl, {}, {}, false}},
  };
  for (const auto& c : cases) {
    base::log::testing::Capture log;
    EXPECT_EQ(decide_plan(c.prefs, c.safe, c.env, c.leftover), c.want) << c.what << ": " << plan_debug(c.want);
    EXPECT_EQ(log.contains(base::log::Level::Warn, "ambrelune", "the previous start didn't finish (GPU backend"),
              c.leftover.has_value())
        << c.what;
  }
}

TEST(Plan, DebugTextNamesEveryField) {
  EXPECT_EQ(plan_debug({GpuBackend::Cpu, std::nullopt, "a \"b\"", true}),
            R"(Plan { backend: Cpu, env: None, reason: Some("a \"b\""), remember: true })");
}

TEST(Sentinel, WritesLocksAndFinishes) {
  Folder f;
  Opened first = open_sentinel(f.root);
  ASSERT_TRUE(first.sentinel);
  EXPECT_FALSE(first.leftover);
  const Marker m = attempt_marker({GpuBackend::Auto, "gl", {}, false}, "v1");
  EXPECT_EQ(m.backend, "env:gl");
  ASSERT_TRUE(first.sentinel->write(m));
  ASSERT_TRUE(first.sentinel->write(attempt_marker({}, "v2")));
  EXPECT_EQ(read_file(f.marker()), marker_json(Marker{.backend = "auto", .version = "v2"}));
  first.sentinel->close();
  EXPECT_EQ(first.sentinel->write(m), std::unexpected(std::string("marker closed")));

  Opened second = open_sentinel(f.root);
  ASSERT_TRUE(second.sentinel);
  EXPECT_EQ(second.leftover, (Marker{.backend = "auto", .version = "v2"}));
  second.sentinel->finish();
  EXPECT_FALSE(fs::exists(f.marker()));
}

TEST(Sentinel, AnotherProcessHoldingTheLockKeepsItsMarker) {
  Folder f;
  std::ofstream(f.marker()) << marker_json({.backend = "gl"});
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(f.marker().c_str(), O_RDWR);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    char c = locked ? 'y' : 'n';
    (void)::write(ready[1], &c, 1);
    (void)::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  Opened blocked = open_sentinel(f.root);
  EXPECT_FALSE(blocked.sentinel);
  EXPECT_FALSE(blocked.leftover);
  EXPECT_EQ(read_file(f.marker()), marker_json({.backend = "gl"}));
  (void)::write(done[1], "x", 1);
  ::waitpid(child, nullptr, 0);
  Opened after = open_sentinel(f.root);
  ASSERT_TRUE(after.sentinel);
  EXPECT_EQ(after.leftover, Marker{.backend = "gl"});
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST(Adapter, CpuPlanPrefersSoftware) {
  const std::vector<Adapter> both = {{"GPU", "gl", DeviceType::Discrete, true},
                                     {"llvmpipe", "vulkan", DeviceType::Software, true},
                                     {"llvmpipe", "gl", DeviceType::Software, true}};
  EXPECT_EQ(choose_adapter(both), 1u);
  const std::vector<Adapter> hidden = {{"sw", "gl", DeviceType::Software, false}, {"i", "gl", DeviceType::Integrated, true}};
  EXPECT_EQ(choose_adapter(hidden), 1u);
  EXPECT_EQ(choose_adapter({}), std::unexpected(std::string("no graphics adapter found")));
  EXPECT_EQ(gl_adapter("llvmpipe (LLVM 15.0.6, 256 bits)").type, DeviceType::Software);
  EXPECT_EQ(gl_adapter("AMD Radeon RX 6600").type, DeviceType::Other);
}

TEST(EndOfRun, KeepsRemovesOrRestoresTheMarker) {
  const Marker leftover{.backend = "gl", .adapter = "old"};
  const Plan gpu{GpuBackend::Auto, {}, {}, false};
  const Plan cpu{GpuBackend::Cpu, {}, "r", true};
  const Plan env{GpuBackend::Auto, "gl", "r", false};
  const struct {
    std::string what;
    RunEnd end;
    Plan plan;
    bool leftover;
    std::optional<Marker> file;  // none: removed
  } cases[] = {
      {"graphics error on a GPU plan keeps the attempt", RunEnd::GraphicsError, gpu, false, Marker{.backend = "attempt"}},
      {"graphics error on a CPU plan", RunEnd::GraphicsError, cpu, true, std::nullopt},
      {"graphics error with an override", RunEnd::GraphicsError, env, false, std::nullopt},
      {"clean end", RunEnd::Ok, gpu, true, std::nullopt},
      {"other error without leftover", RunEnd::OtherError, gpu, false, std::nullopt},
      {"other error restores the leftover", RunEnd::OtherError, cpu, true, leftover},
  };
  for (const auto& c : cases) {
    Folder f;
    SentinelCell cell;
    cell.sentinel = open_sentinel(f.root).sentinel;
    ASSERT_TRUE(cell.sentinel->write({.backend = "attempt"}));
    end_of_run(cell, c.end, c.plan, c.leftover ? std::optional(leftover) : std::nullopt);
    if (c.file)
      EXPECT_EQ(parse_marker(read_file(f.marker())), c.file) << c.what;
    else
      EXPECT_FALSE(fs::exists(f.marker())) << c.what;
  }
}

TEST(Completion, RemovesTheMarkerAndRemembersCpu) {
  const auto cpu_values = base::json::Value::parse(
      R"({"values":{"performance.renderingMode":"cpu","performance.useGpu":false}})");
  const auto cpu_backend = base::json::Value::parse(R"({"path":"performance.gpuBackend","value":"cpu"})");
  const struct {
    std::string what;
    std::optional<GpuBackend> backend;
    bool cpu;
    GpuBackend current;
    std::vector<base::json::Value> calls;
  } cases[] = {
      {"nothing to remember", std::nullopt, false, GpuBackend::Auto, {}},
      {"relaunched after a failure", std::nullopt, true, GpuBackend::Auto, {cpu_values}},
      {"leftover marker", GpuBackend::Cpu, true, GpuBackend::Auto, {cpu_values, cpu_backend}},
      {"backend already stored", GpuBackend::Cpu, true, GpuBackend::Cpu, {cpu_values}},
  };
  for (const auto& c : cases) {
    Folder f;
    SentinelCell cell;
    cell.sentinel = open_sentinel(f.root).sentinel;
    std::vector<base::json::Value> calls;
    complete(cell, c.backend, c.cpu, c.current, [&](std::string_view id, base::json::Value params) {
      EXPECT_EQ(id, "prefs.set");
      calls.push_back(std::move(params));
      return std::expected<void, std::string>{};
    });
    EXPECT_FALSE(fs::exists(f.marker())) << c.what;
    EXPECT_FALSE(cell.sentinel) << c.what;
    EXPECT_EQ(calls, c.calls) << c.what;
  }
  SentinelCell empty;
  base::log::testing::Capture log;
  complete(empty, GpuBackend::Cpu, true, GpuBackend::Auto,
           [](std::string_view, base::json::Value) { return std::expected<void, std::string>(std::unexpected("full")); });
  EXPECT_TRUE(log.contains(base::log::Level::Warn, "ambrelune", "couldn't remember CPU recovery: full"));
  EXPECT_TRUE(log.contains(base::log::Level::Warn, "ambrelune", "couldn't remember GPU backend cpu: full"));
}

}  // namespace
}  // namespace quorvantis::app::gpu_startup
