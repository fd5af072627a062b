#pragma once
// Running the helper programs the platform services lean on (xclip,
// wl-clipboard, zenity, kdialog, xdg-open). Every service reaches them
// through `ProcessRunner`, so tests replace the programs with fakes;
// `system_runner` is the real one. Programs are looked up on PATH and get
// no shell: arguments are passed as they are.
//
// Thread rule: the real runner keeps no state; any thread may call it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvantis::platform {

using Bytes = std::vector<std::uint8_t>;

struct RunOptions {
  // None: wait as long as the program runs (a dialog the user keeps open).
  std::optional<std::chrono::milliseconds> deadline = std::chrono::seconds(10);
  // Off: standard output goes to /dev/null, for programs that leave a
  // background copy of themselves holding it (xclip -i, wl-copy).
  bool capture_output = true;
  std::size_t max_output = std::size_t{512} << 20;
};

struct ProcessOutput {
  // The exit status; -1 when a signal ended the program.
  int status = 0;
  Bytes output;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the program with `input` on its standard input and returns its
  // exit status and standard output; standard error is dropped. Fails when
  // it cannot start, outlives the deadline (it is killed) or writes more
  // than the limit.
  virtual std::expected<ProcessOutput, std::string> run(std::span<const std::string> argv,
                                                        std::span<const std::uint8_t> input,
                                                        const RunOptions& options) = 0;
  // Starts the program in a session of its own and returns without waiting
  // for it; fails only when it could not be started.
  virtual std::expected<void, std::string> start_detached(std::span<const std::string> argv) = 0;
  // Whether the program is found on PATH.
  virtual bool has_program(std::string_view name) = 0;
};

std::shared_ptr<ProcessRunner> system_runner();

}  // namespace quorvantis::platform
