// Token sources, token files and the authentication line.

#include "quorvantis/automation/security.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "quorvantis/base/json.h"

namespace quorvantis::automation::security {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kUpper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kBadLength = "control token must contain exactly 64 hexadecimal characters";

struct TempFolder {
  fs::path root;
  explicit TempFolder(const std::string& name)
      : root(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> g_env;
std::optional<std::string> fake_env(const char* name) {
  auto it = g_env.find(name);
  return it == g_env.end() ? std::nullopt : std::optional(it->second);
}

TEST(TokenInputs, EachMissingInputFallsBackOnItsOwnVariable) {
  g_env = {{"QUORVANTIS_CONTROL_TOKEN", "env-token"}, {"QUORVANTIS_CONTROL_TOKEN_FILE", "env-file"}};
  EXPECT_EQ(token_inputs(std::nullopt, std::nullopt, fake_env), (TokenInputs{"env-token", "env-file"}));
  EXPECT_EQ(token_inputs("cli", std::nullopt, fake_env), (TokenInputs{"cli", "env-file"}));
  EXPECT_EQ(token_inputs(std::nullopt, "cli-file", fake_env), (TokenInputs{"env-token", "cli-file"}));
  // A token that is not UTF-8 counts as absent; a file path is bytes.
  g_env = {{"QUORVANTIS_CONTROL_TOKEN", "\xFF"}, {"QUORVANTIS_CONTROL_TOKEN_FILE", "f\xFF"}};
  EXPECT_EQ(token_inputs(std::nullopt, std::nullopt, fake_env), (TokenInputs{std::nullopt, "f\xFF"}));
}

TEST(ServerToken, SuppliedTokensAreCheckedAndLowerCased) {
  const struct {
    std::string token;
    std::optional<std::string> file;
    std::expected<std::string, std::string> want;
  } cases[] = {
      {kUpper, std::nullopt, kToken},
      {kToken, std::nullopt, kToken},
      {kToken.substr(1), std::nullopt, std::unexpected(kBadLength)},
      {kToken + "0", std::nullopt, std::unexpected(kBadLength)},
      {kToken.substr(1) + "g", std::nullopt, std::unexpected(kBadLength)},
      {kToken, "some/file", std::unexpected("use either a control token or a control token file, not both")},
  };
  for (const auto& c : cases) {
    auto got = server_token(c.token, c.file);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.token;
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got.has_value()) << c.token;
      EXPECT_EQ(got.error(), AutomationError::message(c.want.error()));
    }
  }
}

TEST(ServerToken, GeneratedTokensAreFreshLowerCaseHex) {
  auto a = server_token(std::nullopt, std::nullopt);
  auto b = generate_token();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(is_token_text(*a));
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(ServerToken, TokenFiles) {
  TempFolder dir("qv-token-files");
  // Read as stored, trimmed, then lower-cased for use.
  const struct {
    const char* content;
    bool ok;
  } reads[] = {
      {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\n", true},
      {"  0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef \xE3\x80\x80", true},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde", false},
      {"0123456789abcdef 0123456789abcdef0123456789abcdef0123456789abcdef", false},
  };
  for (const auto& r : reads) {
    const fs::path f = dir.root / "t";
    std::ofstream(f, std::ios::binary) << r.content;
    auto got = server_token(std::nullopt, f.string());
    if (r.ok) {
      ASSERT_TRUE(got.has_value()) << r.content;
      EXPECT_EQ(*got, kToken);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), AutomationError::message(kBadLength));
      // A bad file is left as it was.
      EXPECT_EQ(slurp(f), r.content);
    }
  }
  // Missing folders and file: created, 0600, the fresh token and a line feed.
  const fs::path made = dir.root / "a" / "b" / "token";
  auto fresh = server_token(std::nullopt, made.string());
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(slurp(made), *fresh + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second start with the same file agrees on the token.
  EXPECT_EQ(server_token(std::nullopt, made.string()), fresh);
  // A folder in its place: the read failure, and nothing written.
  auto folder = server_token(std::nullopt, dir.root.string());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, AutomationError::Kind::Io);
  EXPECT_TRUE(folder.error().display().starts_with("I/O: " + dir.root.string() + ": ")) << folder.error().display();
  // A parent that is a file cannot be created.
  std::ofstream(dir.root / "plain") << "x";
  auto blocked = server_token(std::nullopt, (dir.root / "plain" / "token").string());
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind, AutomationError::Kind::Io);
}

TEST(AuthenticationReply, AcceptsOnlyTheExactToken) {
  std::string last = kToken;
  last.back() = 'e';
  const struct {
    std::string line;
    bool accepted;
    const char* id;
  } cases[] = {
      {R"({"id":1,"method":"auth","params":{"token":")" + kToken + "\"}}", true, "1"},
      {R"( {"method":"auth","params":{"token":")" + kToken + "\"},\"extra\":0}\n", true, "null"},
      {R"({"id":"a","method":"Auth","params":{"token":")" + kToken + "\"}}", false, R"("a")"},
      {R"({"id":2,"method":"auth","params":{"token":")" + last + "\"}}", false, "2"},
      {R"({"id":3,"method":"auth","params":{"token":")" + kUpper + "\"}}", false, "3"},
      {R"({"id":4,"method":"auth","params":[")" + kToken + "\"]}", false, "4"},
      {R"({"id":5,"method":"auth","params":{"token":5}})", false, "5"},
      {R"({"id":6,"method":"auth"})", false, "6"},
      {R"([{"id":7}])", false, "null"},
      {"{\"id\":8", false, "null"},
      {std::string(100'000, '[') + std::string(100'000, ']'), false, "null"},
  };
  for (const auto& c : cases) {
    const AuthOutcome out = authentication_reply(c.line, kToken);
    EXPECT_EQ(out.accepted, c.accepted) << c.line.substr(0, 80);
    Value want = c.accepted ? Value{{"ok", true}, {"result", "authenticated"}}
                            : Value{{"ok", false}, {"error", "authentication required"}};
    want["id"] = *base::json::parse(c.id);
    EXPECT_EQ(out.reply.get(), want) << c.line.substr(0, 80);
  }
  // A server token that is not 64 bytes admits nobody.
  EXPECT_FALSE(authentication_reply(R"({"method":"auth","params":{"token":""}})", "").accepted);
}

TEST(AuthenticationReply, ConstantTimeCompareIsStillAnEqualityTest) {
  EXPECT_TRUE(equal_in_constant_time(kToken, kToken));
  EXPECT_FALSE(equal_in_constant_time(kToken, kUpper));
  EXPECT_FALSE(equal_in_constant_time(kToken, kToken.substr(1)));
  EXPECT_TRUE(equal_in_constant_time("", ""));
}

}  // namespace
}  // namespace quorvantis::automation::security
