// Control requests from 16 connections at once: "engine.commands" to the
// real program (started under xvfb-run by the control client's launcher),
// beside a plain echo server on the same loopback sockets. Each iteration
// sends one request on every connection and reads the replies; the
// difference between the two is what the UI thread's frames add (at most
// one frame is the goal). The single-connection run gives the time of one
// request's frame on this machine for comparison.
//
// Screenshots: an inline 1600 x 1000 "ui.screenshot" (read back, PNG,
// base64, one reply line) beside ImageMagick's `import -window ID png:-` of
// the same window on the same X server.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control_client.h"
#include "quorvantis/base/json.h"

namespace {

namespace fs = std::filesystem;
using quorvantis::control_client::Connection;


// Answers every line at once with a reply of the control protocol's shape.
class EchoServer {
 public:
  EchoServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 64);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    std::thread([fd = listener_] {
      for (;;) {
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::thread([c] {
          std::string pending;
          char buf[8192];
          for (;;) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
              pending.erase(0, nl + 1);
              static constexpr std::string_view kReply = "{\"id\":1,\"ok\":true,\"result\":null}\n";
              if (::send(c, kReply.data(), kReply.size(), MSG_NOSIGNAL) < 0) break;
            }
          }
          ::close(c);
        }).detach();
      }
    }).detach();
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
};

void rounds(benchmark::State& state, std::vector<Connection>& connections) {
  const std::string line = quorvantis::control_client::request_line(
                               "engine.commands", quorvantis::base::JsonValue::object(),
                               quorvantis::base::JsonValue(quorvantis::base::json::Value(1))) +
                           "\n";
  for (auto _ : state) {
    for (auto& c : connections) (void)c.send_raw(line);
    for (auto& c : connections)
      if (!c.read_line(std::chrono::seconds(60))) {
        state.SkipWithError("a reply did not come");
        return;
      }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(connections.size()));
}

void BM_ControlEchoServer(benchmark::State& state) {
  static EchoServer server;
  std::vector<Connection> connections;
  for (int i = 0; i < state.range(0); ++i) connections.push_back(*Connection::connect(server.port()));
  rounds(state, connections);
}
BENCHMARK(BM_ControlEchoServer)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ControlEngineCommands(benchmark::State& state) {
#ifdef QV_AMBRELUNE_EXE
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
    state.SkipWithError("xvfb-run is not installed");
    return;
  }
  const fs::path folder = fs::temp_directory_path() / ("qv-control-bench-" + std::to_string(::getpid()));
  quorvantis::control_client::LaunchSettings settings;
  settings.program = QV_AMBRELUNE_EXE;
  settings.folder = folder;
  struct RemoveAfter {
    fs::path path;
    ~RemoveAfter() { fs::remove_all(path); }
  } remove_after{folder};  // declared first, so it goes after the program
  auto launched = quorvantis::control_client::Launched::start(settings);
  if (!launched) {
    state.SkipWithError(launched.error().c_str());
    return;
  }
  std::vector<Connection> connections;
  for (int i = 0; i < state.range(0); ++i) {
    auto c = launched->connect();
    if (!c) {
      state.SkipWithError(c.error().c_str());
      return;
    }
    connections.push_back(std::move(*c));
  }
  rounds(state, connections);
#else
  state.SkipWithError("built without the program");
#endif
}
BENCHMARK(BM_ControlEngineCommands)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();


#ifdef QV_AMBRELUNE_EXE
// The program in a 1600 x 1000 window on a screen around it; none (and the
// state skipped) when it cannot start.
struct ScreenshotWindow {
  fs::path folder;
  std::optional<quorvantis::control_client::Launched> launched;
  std::optional<Connection> connection;
  std::string display_env;  // DISPLAY and XAUTHORITY settings for a shell line
  std::string window_id;
  ~ScreenshotWindow() {
    launched.reset();
    fs::remove_all(folder);
  }
};

std::unique_ptr<ScreenshotWindow> start_screenshot_window(benchmark::State& state) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0) {
    state.SkipWithError("xvfb-run or xdotool is not installed");
    return nullptr;
  }
  auto w = std::make_unique<ScreenshotWindow>();
  w->folder = fs::temp_directory_path() / ("qv-shot-bench-" + std::to_string(::getpid()));
  quorvantis::control_client::LaunchSettings settings;
  settings.program = QV_AMBRELUNE_EXE;
  settings.folder = w->folder;
  settings.screen = "1700x1100x24";
  auto launched = quorvantis::control_client::Launched::start(settings);
  if (!launched) {
    state.SkipWithError(launched.error().c_str());
    return nullptr;
  }
  w->launched.emplace(std::move(*launched));
  auto c = w->launched->connect();
  if (!c) {
    state.SkipWithError(c.error().c_str());
    return nullptr;
  }
  w->connection.emplace(std::move(*c));
  quorvantis::base::json::Value size = {{"width", 1600}, {"height", 1000}};
  (void)w->connection->call("ui.resize", quorvantis::base::JsonValue(std::move(size)),
                            quorvantis::base::JsonValue(quorvantis::base::json::Value(1)));
  const auto x = w->launched->x_environment();
  if (!x) {
    state.SkipWithError("no X display");
    return nullptr;
  }
  const std::string env = "DISPLAY='" + x->display + "' XAUTHORITY='" + x->xauthority + "' ";
  FILE* pipe = ::popen((env + "xdotool search --sync --limit 1 --name Ambrelune").c_str(), "r");
  char line[64] = {};
  if (pipe == nullptr || std::fgets(line, sizeof line, pipe) == nullptr) {
    if (pipe != nullptr) ::pclose(pipe);
    state.SkipWithError("the window was not found");
    return nullptr;
  }
  ::pclose(pipe);
  w->display_env = env;
  w->window_id = std::to_string(std::strtoul(line, nullptr, 10));
  return w;
}
#endif

void BM_ControlScreenshotInline(benchmark::State& state) {
#ifdef QV_AMBRELUNE_EXE
  auto w = start_screenshot_window(state);
  if (!w) return;
  quorvantis::base::json::Value params = {{"focus", false}};
  std::int64_t bytes = 0;
  for (auto _ : state) {
    auto reply = w->connection->call("ui.screenshot", quorvantis::base::JsonValue(params),
                                     quorvantis::base::JsonValue(quorvantis::base::json::Value(2)));
    if (!reply || reply->get().value("ok", false) != true) {
      state.SkipWithError("the screenshot failed");
      return;
    }
    bytes += static_cast<std::int64_t>(reply->get()["result"]["base64"].get<std::string>().size());
  }
  state.counters["base64_bytes"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
#else
  state.SkipWithError("built without the program");
#endif
}
BENCHMARK(BM_ControlScreenshotInline)->MinTime(3.0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportWindowPng(benchmark::State& state) {
#ifdef QV_AMBRELUNE_EXE
  if (std::system("command -v import >/dev/null 2>&1") != 0) {
    state.SkipWithError("ImageMagick's import is not installed");
    return;
  }
  auto w = start_screenshot_window(state);
  if (!w) return;
  const std::string command = w->display_env + "import -window " + w->window_id + " png:- > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("import failed");
      return;
    }
#else
  state.SkipWithError("built without the program");
#endif
}
BENCHMARK(BM_ImportWindowPng)->MinTime(3.0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
