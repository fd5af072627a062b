// Control requests from 16 connections at once: "engine.commands" to the
// real program (started under xvfb-run by the control client's launcher),
// beside a plain echo server on the same loopback sockets. Each iteration
// sends one request on every connection and reads the replies; the
// difference between the two is what the UI thread's frames add (at most
// one frame is the goal). The single-connection run gives the time of one
// request's frame on this machine for comparison.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

}  // namespace
