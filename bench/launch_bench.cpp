// Launch to the first frames under an X server (run the benchmark under
// xvfb-run): the program, from process start until its GPU start-up marker
// is gone (the guard ends after the third frame), beside the UI kit's bare
// shell, from process start until it exits after its third frame. Each
// launch has a fresh settings folder, so the program makes its first run.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

pid_t spawn(const std::string& exe, const std::vector<std::string>& extra_env) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  envs.insert(envs.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = exe;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

void BM_LaunchBareShell(benchmark::State& state) {
  if (!have_display()) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  for (auto _ : state) {
    const pid_t pid = spawn(QV_BARE_SHELL_EXE, {"LIBGL_ALWAYS_SOFTWARE=1"});
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the bare shell failed");
  }
}
BENCHMARK(BM_LaunchBareShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LaunchAmbrelune(benchmark::State& state) {
  if (!have_display()) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  const fs::path settings = fs::temp_directory_path() / ("ambrelune-launch-bench-" + std::to_string(::getpid()));
  for (auto _ : state) {
    fs::remove_all(settings);
    const fs::path marker = settings / "gpu-starting.json";
    const pid_t pid = spawn(QV_AMBRELUNE_EXE, {"LIBGL_ALWAYS_SOFTWARE=1", "QUORVANTIS_CONFIG_DIR=" + settings.string()});
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const bool exists = fs::exists(marker);
      if (seen && !exists) break;
      seen = seen || exists;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.PauseTiming();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    state.ResumeTiming();
  }
  fs::remove_all(settings);
}
BENCHMARK(BM_LaunchAmbrelune)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
