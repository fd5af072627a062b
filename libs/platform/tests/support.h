#pragma once
// Test helpers: a scripted process runner, a temporary folder, stub
// programs put first on PATH.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quorvantis/platform/process.h"

namespace quorvantis::platform::testing {

// Answers each command line (its words joined by spaces) with a scripted
// output, records every call and knows a fixed set of programs.
class FakeRunner final : public ProcessRunner {
 public:
  struct Call {
    std::vector<std::string> argv;
    Bytes input;
    RunOptions options;
  };
  std::map<std::string, std::expected<ProcessOutput, std::string>> answers;
  std::vector<std::string> programs;
  std::vector<Call> calls;
  std::vector<std::vector<std::string>> detached;

  static std::string key(std::span<const std::string> argv) {
    std::string k;
    for (const auto& a : argv) k += (k.empty() ? "" : " ") + a;
    return k;
  }
  void answer(const std::string& command, std::string_view output, int status = 0) {
    answers[command] = ProcessOutput{status, Bytes(output.begin(), output.end())};
  }
  void answer(const std::string& command, Bytes output, int status = 0) {
    answers[command] = ProcessOutput{status, std::move(output)};
  }

  std::expected<ProcessOutput, std::string> run(std::span<const std::string> argv, std::span<const std::uint8_t> input,
                                                const RunOptions& options) override {
    calls.push_back({{argv.begin(), argv.end()}, Bytes(input.begin(), input.end()), options});
    auto it = answers.find(key(argv));
    if (it == answers.end()) return ProcessOutput{1, {}};
    return it->second;
  }
  std::expected<void, std::string> start_detached(std::span<const std::string> argv) override {
    detached.emplace_back(argv.begin(), argv.end());
    return {};
  }
  bool has_program(std::string_view name) override {
    for (const auto& p : programs)
      if (p == name) return true;
    return false;
  }
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes an executable shell script `name` into `dir`.
void write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body);

// Puts a folder first on PATH while alive.
class PathPrefix {
 public:
  explicit PathPrefix(const std::filesystem::path& dir);
  ~PathPrefix();

 private:
  std::string old_;
};

// The text of a file, empty when missing.
std::string slurp(const std::filesystem::path& path);

// Waits (up to 30 s) until the predicate holds; whether it did.
bool eventually(const std::function<bool()>& predicate);

// A small PNG of the given size, every pixel `rgba`.
Bytes png_of(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba);

}  // namespace quorvantis::platform::testing
