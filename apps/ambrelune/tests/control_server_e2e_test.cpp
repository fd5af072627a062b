// The control server in the real program: started under a virtual X server
// with a token file and granted folders, it prints its lines, admits a
// client that proves the token, answers a request through the UI thread
// and turns away a wrong token; start-up stops with status 2 when the token
// or the folders cannot be set up.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "control_client.h"
#include "quorvantis/base/json.h"
#include "test_files.h"

namespace quorvantis::app {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using testing::read_file;
using testing::TempFolder;

bool have_xvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

TEST(ControlServerE2e, AClientAuthenticatesAndTheUiAnswers) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  TempFolder dir("ambrelune-control-e2e");
  fs::create_directories(dir.root / "in");
  fs::create_directories(dir.root / "out");
  control_client::LaunchSettings settings;
  settings.program = QV_AMBRELUNE_EXE;
  settings.folder = dir.root;
  settings.read_root = dir.root / "in";
  settings.write_root = dir.root / "out";
  auto launched = control_client::Launched::start(settings);
  ASSERT_TRUE(launched.has_value()) << launched.error();
  const std::string err = launched->standard_error();
  EXPECT_NE(err.find("quorvantis: control token file: " + (dir.root / "token").string() + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("quorvantis: control server listening on 127.0.0.1:" + std::to_string(launched->port()) + "\n"),
            std::string::npos)
      << err;

  auto client = launched->connect();
  ASSERT_TRUE(client.has_value()) << client.error();
  // Answered by the UI thread's dispatcher, with the id put back.
  auto reply = client->call("no.such.method", base::JsonValue::object(), base::JsonValue(Value("r1")));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->get(), (Value{{"error", "unknown method `no.such.method`"}, {"id", "r1"}, {"ok", false}}));

  auto stranger = control_client::Connection::connect(launched->port());
  ASSERT_TRUE(stranger.has_value());
  auto refused = stranger->authenticate(std::string(64, '0'));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("authentication required"), std::string::npos) << refused.error();
  EXPECT_TRUE(stranger->closed_within(std::chrono::seconds(5)));

  // The first client is still served.
  auto again = client->call("", base::JsonValue::object(), base::JsonValue(Value(2)));
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->get()["id"], 2);
}

TEST(ControlServerE2e, AGeneratedTokenIsPrintedOnceAndNeverLogged) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  TempFolder dir("ambrelune-control-e2e-token");
  const fs::path err = dir.root / "err.txt";
  const std::string cmd = "cd '" + dir.root.string() +
                          "' && env -u QUORVANTIS_CONTROL_TOKEN -u QUORVANTIS_CONTROL_TOKEN_FILE QUORVANTIS_LOG=info "
                          "LIBGL_ALWAYS_SOFTWARE=1 QUORVANTIS_CONFIG_DIR='" + (dir.root / "settings").string() +
                          "' QUORVANTIS_SCREENSHOT='" + (dir.root / "shot.png").string() +
                          "' timeout 120 xvfb-run -a -s '-screen 0 1600x1000x24' '" + QV_AMBRELUNE_EXE +
                          "' --control 0 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << read_file(err);
  const std::string text = read_file(err);
  const std::string prefix = "quorvantis: control token: ";
  const auto at = text.find(prefix);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string token = text.substr(at + prefix.size(), 64);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_EQ(text.find(token, at + prefix.size() + 64), std::string::npos) << "printed twice";
  const std::string log = read_file(dir.root / "settings" / "logs" / "quorvantis.log");
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find(token), std::string::npos);
}

TEST(ControlServerE2e, StartUpStopsWithStatusTwoWhenTokenOrFoldersFail) {
  TempFolder dir("ambrelune-control-e2e-setup");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--control 0 --control-token abc",
       "quorvantis: cannot configure control authentication: control token must contain exactly 64 hexadecimal "
       "characters\n"},
      {"--control 0 --control-token " + std::string(64, 'a') + " --control-token-file t",
       "quorvantis: cannot configure control authentication: use either a control token or a control token file, "
       "not both\n"},
      {"--control 0 --control-token " + std::string(64, 'a') + " --automation-write-root missing",
       "quorvantis: using supplied control token\nquorvantis: cannot configure automation workspace: I/O: cannot open "
       "automation write root `missing`: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const fs::path err = dir.root / "err.txt";
    const std::string cmd = "cd '" + dir.root.string() + "' && env -u QUORVANTIS_CONTROL_TOKEN -u QUORVANTIS_CONTROL_TOKEN_FILE " +
                            "QUORVANTIS_CONFIG_DIR='" + (dir.root / "settings").string() + "' timeout 60 '" +
                            QV_AMBRELUNE_EXE + "' " + c.args + " 2>'" + err.string() + "'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.args;
    EXPECT_EQ(read_file(err), c.message) << c.args;
  }
}

}  // namespace
}  // namespace quorvantis::app
