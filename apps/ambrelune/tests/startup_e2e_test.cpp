// The start-up of the real program under a virtual X server: the first
// run's files, log rotation, --version, bad options, the portable folder,
// the GPU guard after a launch that died, the CPU relaunch after a failed
// window, and SIGTERM closing the window.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "test_files.h"

namespace quorvantis::app::startup_e2e {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

bool have_xvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class StartupE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path settings() const { return dir_ / "settings"; }

  // Runs `script` by sh in the test folder (with $EXE set), under Xvfb when asked.
  Outcome sh(const std::string& script, bool display) {
    const fs::path out = dir_ / "out.txt";
    const fs::path err = dir_ / "err.txt";
    const fs::path file = dir_ / "run.sh";
    std::ofstream(file) << "EXE='" << QV_AMBRELUNE_EXE << "'\n" << script << "\n";
    std::string cmd = "cd '" + dir_.string() + "' && env -u QUORVANTIS_GPU_BACKEND -u QUORVANTIS_LOG LIBGL_ALWAYS_SOFTWARE=1 ";
    cmd += display ? "timeout 120 xvfb-run -a -s '-screen 0 1600x1000x24' sh run.sh" : "timeout 60 sh run.sh";
    cmd += " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
  }
  // One launch that closes itself once everything has opened, logging its start-up.
  Outcome launch(const std::string& env = "", const std::string& args = "") {
    fs::remove(dir_ / "shot.png");
    return sh("env QUORVANTIS_LOG=info QUORVANTIS_CONFIG_DIR='" + settings().string() + "' QUORVANTIS_SCREENSHOT='" +
                  (dir_ / "shot.png").string() + "' " + env + " \"$EXE\" " + args,
              true);
  }

  fs::path dir_ = fs::temp_directory_path() / ("ambrelune-start-" + std::to_string(::getpid()));
};

TEST_F(StartupE2e, FirstRunWritesTheLogAndTheFrenchPreferencesAndLaterRunsRotate) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  const Outcome first = launch();
  ASSERT_EQ(first.status, 0) << first.err;
  const fs::path logs = settings() / "logs";
  const std::string log = read_file(logs / "quorvantis.log");
  EXPECT_NE(log.find(" INFO  [main] ambrelune::app_dirs: settings directory (Override): \"" + settings().string()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("GPU startup: Plan { backend: Auto"), std::string::npos) << log;
  // The displays were read from the X server: Xvfb's screen, without a profile.
  EXPECT_NE(log.find("ambrelune: Monitor profile on "), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(logs / "quorvantis.1.log"));
  // The first frames save the dock's state into the French preferences.
  const auto prefs = nlohmann::json::parse(read_file(settings() / "preferences.json"), nullptr, false);
  ASSERT_TRUE(prefs.is_object());
  EXPECT_EQ(prefs["interface"]["language"], "fr");
  EXPECT_TRUE(prefs["panelLayout"].is_object());
  EXPECT_FALSE(fs::exists(settings() / "gpu-starting.json")) << "the guard ends after the first frames";

  ASSERT_EQ(launch().status, 0);
  ASSERT_EQ(launch().status, 0);
  EXPECT_EQ(read_file(logs / "quorvantis.2.log"), log);
  EXPECT_TRUE(fs::exists(logs / "quorvantis.1.log"));
  EXPECT_FALSE(fs::exists(logs / "quorvantis.3.log"));
}

TEST_F(StartupE2e, VersionAndBadOptionsNeedNoWindow) {
  const Outcome version = sh("\"$EXE\" --control x --version --control", false);
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("quorvantis ")) << version.out;
  EXPECT_EQ(version.err, "");

  const Outcome bad = sh("env QUORVANTIS_CONFIG_DIR='" + settings().string() +
                         "' QUORVANTIS_CONTROL_PORT=abc \"$EXE\" --control 70000 --control",
                     false);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("quorvantis: QUORVANTIS_CONTROL_PORT: `abc` is not a valid port (expected a number from 0 "
                         "to 65535)\nquorvantis: --control: `70000` is not a valid port (expected a number from 0 to "
                         "65535)\nquorvantis: --control: missing port value (expected `--control <port>`)\n"),
            std::string::npos)
      << bad.err;
  EXPECT_FALSE(fs::exists(settings())) << "nothing is written before the options are read";
}

TEST_F(StartupE2e, PortableMarkerKeepsTheSettingsBesideTheProgram) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  fs::create_directories(dir_ / "app");
  fs::copy_file(QV_AMBRELUNE_EXE, dir_ / "app" / "ambrelune");
  std::ofstream(dir_ / "app" / "portable.txt") << "";
  const Outcome run = sh("env -u QUORVANTIS_CONFIG_DIR HOME='" + (dir_ / "home").string() + "' QUORVANTIS_SCREENSHOT='" +
                         (dir_ / "shot.png").string() + "' ./app/ambrelune",
                     true);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir_ / "app" / "Ambrelune Data" / "logs" / "quorvantis.log"));
  EXPECT_TRUE(fs::exists(dir_ / "app" / "Ambrelune Data" / "preferences.json"));
  EXPECT_FALSE(fs::exists(dir_ / "home"));
}

TEST_F(StartupE2e, ALaunchThatDiedMakesTheNextPlanCpuAndRememberIt) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  // Killed once its marker is written, before the first frames are drawn.
  const Outcome killed = sh("QUORVANTIS_CONFIG_DIR='" + settings().string() +
                                "' \"$EXE\" &\n"
                                "pid=$!\n"
                                "i=0; while [ ! -s settings/gpu-starting.json ] && [ $i -lt 2000 ]; do sleep 0.005; "
                                "i=$((i+1)); done\n"
                                "kill -KILL $pid\nwait $pid\nexit 0",
                            true);
  ASSERT_EQ(killed.status, 0) << killed.err;
  ASSERT_TRUE(fs::exists(settings() / "gpu-starting.json")) << "killed after the first frames: " << killed.err;
  const Outcome run = launch();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("the previous start didn't finish (GPU backend auto, adapter \""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; using cpu"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("GPU startup: Plan { backend: Cpu"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(settings() / "gpu-starting.json"));
  const std::string prefs = read_file(settings() / "preferences.json");
  EXPECT_NE(prefs.find(R"("renderingMode":"cpu")"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find(R"("useGpu":false)"), std::string::npos) << prefs;

  // The next launch plans CPU from the preferences, with no marker left.
  const Outcome next = launch();
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err.find("the previous start didn't finish"), std::string::npos) << next.err;
  EXPECT_NE(next.err.find("GPU startup: Plan { backend: Cpu, env: None, reason: None"), std::string::npos) << next.err;
}

TEST_F(StartupE2e, AnUnavailableBackendRelaunchesInCpuMode) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  // The relaunched program outlives the first one: wait for its picture.
  const Outcome run = sh("env QUORVANTIS_CONFIG_DIR='" + settings().string() + "' QUORVANTIS_SCREENSHOT='" +
                         (dir_ / "shot.png").string() +
                         "' QUORVANTIS_LOG=info QUORVANTIS_GPU_BACKEND=metal \"$EXE\" one.png\n"
                         "s=$?\n"
                         "i=0; while [ ! -s shot.png ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                         "sleep 1\nexit $s",
                     true);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(dir_ / "shot.png")) << run.err;
  // The first launch's log, rotated by the second.
  const std::string first = read_file(settings() / "logs" / "quorvantis.1.log");
  EXPECT_NE(first.find("QUORVANTIS_GPU_BACKEND=metal overrides the backend"), std::string::npos) << first;
  const std::string second = read_file(settings() / "logs" / "quorvantis.log");
  EXPECT_NE(second.find("reason: Some(\"--safe-gpu: CPU renderer for this launch\")"), std::string::npos) << second;
  EXPECT_NE(second.find("Couldn't open one.png"), std::string::npos) << "the same arguments: " << second;
  EXPECT_EQ(second.find("overrides the backend"), std::string::npos) << second;
  const std::string prefs = read_file(settings() / "preferences.json");
  EXPECT_NE(prefs.find(R"("renderingMode":"cpu")"), std::string::npos) << prefs;
}

TEST_F(StartupE2e, SigtermClosesTheWindow) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  const Outcome run = sh("QUORVANTIS_CONFIG_DIR='" + settings().string() +
                         "' \"$EXE\" &\n"
                         "pid=$!\n"
                         // The guard's marker comes after the quit signals are taken and goes
                         // once frames are drawn: wait for it to come and go.
                         "i=0; seen=0; while [ $i -lt 600 ]; do\n"
                         "  if [ -f settings/gpu-starting.json ]; then seen=1; elif [ $seen = 1 ]; then break; fi\n"
                         "  sleep 0.05; i=$((i+1))\n"
                         "done\n"
                         "kill -TERM $pid\nwait $pid",
                     true);
  EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
}  // namespace quorvantis::app::startup_e2e
