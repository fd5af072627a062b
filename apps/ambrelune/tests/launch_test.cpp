// Launch options from the environment and the command line.

#include <gtest/gtest.h>

#include <map>

#include "launch.h"

namespace quorvantis::app {
namespace {

using Env = std::map<std::string, std::string>;

LaunchRead read(const Env& env, std::vector<std::string> args) {
  return read_launch(
      [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
      },
      args);
}

std::string port_error(std::string_view source, std::string_view value) {
  return std::string(source) + ": `" + std::string(value) + "` is not a valid port (expected a number from 0 to 65535)";
}

TEST(ControlPort, AcceptsDecimalPortsOnly) {
  const struct {
    std::string_view value;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"+80", 80}, {"0", 0}, {"00080", 80}, {" 8080\t", 8080}, {"\xC2\xA0" "443", 443}, {"65535", 65535},
      {"-80", {}}, {"65536", {}}, {"80x", {}}, {"+", {}}, {"", {}}, {"99999999999", {}},
  };
  for (const auto& c : cases) {
    auto r = parse_control_port(c.value, "--control");
    if (c.port)
      EXPECT_EQ(r, *c.port) << c.value;
    else
      EXPECT_EQ(r, std::unexpected(port_error("--control", c.value))) << c.value;
  }
}

TEST(LaunchOptions, NothingGivenIsTheDefault) {
  const LaunchRead r = read({}, {});
  EXPECT_EQ(r.options, LaunchOptions{});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_FALSE(r.version);
}

TEST(LaunchOptions, ReadsTheEnvironment) {
  const struct {
    Env env;
    std::optional<std::uint16_t> port;
    bool menus;
    std::vector<std::string> errors;
  } cases[] = {
      {{{"QUORVANTIS_CONTROL_PORT", " 8080 "}}, 8080, false, {}},
      {{{"QUORVANTIS_CONTROL_PORT", ""}}, {}, false, {}},
      {{{"QUORVANTIS_CONTROL_PORT", "  "}}, {}, false, {}},
      {{{"QUORVANTIS_CONTROL_PORT", "\xFF"}}, {}, false, {}},
      {{{"QUORVANTIS_CONTROL_PORT", "x"}}, {}, false, {port_error("QUORVANTIS_CONTROL_PORT", "x")}},
      {{{"QUORVANTIS_IN_WINDOW_MENUS", "0"}}, {}, false, {}},
      {{{"QUORVANTIS_IN_WINDOW_MENUS", ""}}, {}, false, {}},
      {{{"QUORVANTIS_IN_WINDOW_MENUS", "1"}}, {}, true, {}},
      {{{"QUORVANTIS_IN_WINDOW_MENUS", "00"}}, {}, true, {}},
      {{{"QUORVANTIS_IN_WINDOW_MENUS", "no"}}, {}, true, {}},
  };
  for (const auto& c : cases) {
    const LaunchRead r = read(c.env, {});
    EXPECT_EQ(r.options.control_port, c.port) << c.env.begin()->second;
    EXPECT_EQ(r.options.in_window_menus, c.menus) << c.env.begin()->second;
    EXPECT_EQ(r.errors, c.errors) << c.env.begin()->second;
  }
  const LaunchRead roots = read({{"QUORVANTIS_AUTOMATION_READ_ROOT", ""}, {"QUORVANTIS_AUTOMATION_WRITE_ROOT", "/w"}}, {});
  EXPECT_EQ(roots.options.automation_read_root, "");
  EXPECT_EQ(roots.options.automation_write_root, "/w");
}

TEST(LaunchOptions, ReadsTheCommandLine) {
  const std::string missing = "--control: missing port value (expected `--control <port>`)";
  const struct {
    std::string what;
    Env env;
    std::vector<std::string> args;
    LaunchOptions want;
    std::vector<std::string> errors;
  } cases[] = {
      {"port and flags", {}, {"--control", "+80", "--safe-gpu", "--in-window-menus"},
       {.control_port = 80, .in_window_menus = true, .safe_gpu = true}, {}},
      {"the command line wins", {{"QUORVANTIS_CONTROL_PORT", "1"}}, {"--control", "2"}, {.control_port = 2}, {}},
      {"missing port", {}, {"--control"}, {}, {missing}},
      {"a later bad port fails", {}, {"--control", "80", "--control", "x"}, {.control_port = 80},
       {port_error("--control", "x")}},
      {"an option taken as the value", {}, {"--control", "--safe-gpu"}, {},
       {port_error("--control", "--safe-gpu")}},
      {"env error first", {{"QUORVANTIS_CONTROL_PORT", "bad"}}, {"--control"}, {},
       {port_error("QUORVANTIS_CONTROL_PORT", "bad"), missing}},
      {"token as last argument clears it", {}, {"--control-token", "ab", "--control-token"}, {}, {}},
      {"token not unicode", {}, {"--control-token", "ok", "--control-token", "a\xFF"}, {.control_token = "ok"},
       {"--control-token: value is not valid Unicode (`a\xEF\xBF\xBD`)"}},
      {"read root cleared", {{"QUORVANTIS_AUTOMATION_READ_ROOT", "/r"}}, {"--automation-read-root"}, {}, {}},
      {"roots and token file", {{"QUORVANTIS_AUTOMATION_WRITE_ROOT", "/e"}},
       {"--automation-write-root", "/w", "--control-token-file", "/t"},
       {.control_token_file = "/t", .automation_write_root = "/w"}, {}},
      {"paths", {}, {"-psn_0_123", "--unknown", "--control=80", "", "a.png"},
       {.paths = {"--unknown", "--control=80", "", "a.png"}}, {}},
      {"unreadable paths", {}, {"--\xFF", "b.png"}, {.paths = {"b.png"}, .unreadable_paths = {"--\xEF\xBF\xBD"}}, {}},
  };
  for (const auto& c : cases) {
    const LaunchRead r = read(c.env, c.args);
    EXPECT_EQ(r.options, c.want) << c.what;
    EXPECT_EQ(r.errors, c.errors) << c.what;
  }
}

TEST(LaunchOptions, VersionStopsReadingAndHidesEarlierErrors) {
  const LaunchRead r = read({}, {"--control", "x", "--version", "--control"});
  EXPECT_TRUE(r.version);
}

}  // namespace
}  // namespace quorvantis::app
