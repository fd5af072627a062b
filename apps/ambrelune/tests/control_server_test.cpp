// The control server in this process, with a stand-in for the UI thread
// that answers queued requests: authentication, line and reply limits at
// their exact boundaries, ids of every type, the connection limit, the
// authentication window and the time-outs (shortened so the tests are quick).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control_client.h"
#include "control_server.h"
#include "quorvantis/base/json.h"

namespace quorvantis::app::control_server {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using control_client::Connection;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

Value parse(const std::string& line) {
  auto v = base::json::parse(line);
  EXPECT_TRUE(v.has_value()) << line;
  return v ? *v : Value();
}

std::string auth_line(const Value& id = Value()) {
  Value v = {{"method", "auth"}, {"params", {{"token", kToken}}}};
  if (!id.is_null()) v["id"] = id;
  return v.dump() + "\n";
}

// Answers each request on a thread of its own, as the UI thread would, with
// what `answer` makes of it (nothing: the request is left unanswered).
class FakeUi {
 public:
  using Answer = std::function<std::optional<Value>(const ui::control::ControlRequest&)>;

  explicit FakeUi(Limits limits = {}, Answer answer = echo) : answer_(std::move(answer)) {
    waker_ = std::make_shared<Waker>();
    waker_->set([this] { wakes_.fetch_add(1); });
    std::FILE* messages = std::tmpfile();
    Listening l = listen(0, kToken, waker_, limits, messages);
    port_ = l.bound_port.value_or(0);
    thread_ = std::thread([this, rx = std::move(l.requests)]() mutable { run(rx); });
    std::fclose(messages);
  }
  ~FakeUi() {
    stop_ = true;
    thread_.join();
  }

  // {"ok": true, "result": {"method", "params"}}
  static std::optional<Value> echo(const ui::control::ControlRequest& r) {
    return Value{{"ok", true}, {"result", {{"method", r.method}, {"params", r.params.get()}}}};
  }

  std::uint16_t port() const { return port_; }
  int wakes() const { return wakes_.load(); }

  Connection connect() {
    auto c = Connection::connect(port_);
    EXPECT_TRUE(c.has_value()) << c.error();
    return std::move(*c);
  }
  // A slot is released when the server notices a close, a moment later.
  bool admits_a_client_soon() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (connect().authenticate(kToken)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  Connection authenticated() {
    Connection c = connect();
    EXPECT_TRUE(c.authenticate(kToken).has_value());
    return c;
  }

 private:
  void run(ui::control::RequestReceiver& rx) {
    while (!stop_) {
      auto got = rx.try_recv();
      if (auto* r = std::get_if<ui::control::ControlRequest>(&got)) {
        if (auto a = answer_(*r)) r->reply.send(base::JsonValue(std::move(*a)));
        held_.push_back(std::move(*r));  // unanswered ones stay open
        continue;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  Answer answer_;
  std::shared_ptr<Waker> waker_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> wakes_{0};
  std::vector<ui::control::ControlRequest> held_;
};

TEST(ControlServer, EchoesIdsOfEveryTypeAndPassesMethodAndParams) {
  FakeUi ui;
  Connection c = ui.authenticated();
  const struct {
    const char* line;
    const char* id;      // the "id" expected back
    const char* method;  // as the UI saw it
    const char* params;
  } cases[] = {
      {R"({"id":"a","method":"m","params":{"x":1}})", R"("a")", "m", R"({"x":1})"},
      {R"({"id":7,"method":"m"})", "7", "m", "{}"},
      {R"({"id":-2.5,"method":"m","params":null})", "-2.5", "m", "null"},
      {R"({"id":{"k":[1,true]},"method":"m","params":[1]})", R"({"k":[1,true]})", "m", "[1]"},
      {R"({"id":null,"method":3})", "null", "", "{}"},
      {R"({"method":"m"})", "null", "m", "{}"},
      {R"([1,2])", "null", "", "{}"},
      {R"(42)", "null", "", "{}"},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(c.send_raw(std::string(k.line) + "\n").has_value());
    auto line = c.read_line();
    ASSERT_TRUE(line.has_value()) << k.line;
    const Value reply = parse(*line);
    EXPECT_EQ(reply["id"], parse(k.id)) << k.line;
    EXPECT_EQ(reply["ok"], true) << k.line;
    EXPECT_EQ(reply["result"]["method"], k.method) << k.line;
    EXPECT_EQ(reply["result"]["params"], parse(k.params)) << k.line;
  }
  // Members in byte order of their keys, compact.
  ASSERT_TRUE(c.send_raw("{\"id\":1,\"method\":\"z\"}\n").has_value());
  EXPECT_EQ(c.read_line(), R"({"id":1,"ok":true,"result":{"method":"z","params":{}}})");
  EXPECT_GE(ui.wakes(), 1);
}

TEST(ControlServer, TheUisIdIsReplacedAndOtherValuesGoOutUnchanged) {
  FakeUi ui({}, [](const ui::control::ControlRequest& r) -> std::optional<Value> {
    if (r.method == "object") return Value{{"id", "theirs"}, {"ok", false}, {"error", "no"}};
    return Value::array({1, 2});
  });
  Connection c = ui.authenticated();
  ASSERT_TRUE(c.send_raw("{\"id\":5,\"method\":\"object\"}\n{\"id\":6,\"method\":\"array\"}\n").has_value());
  EXPECT_EQ(c.read_line(), R"({"error":"no","id":5,"ok":false})");
  EXPECT_EQ(c.read_line(), "[1,2]");
}

TEST(ControlServer, RefusedAuthenticationEchoesTheIdAndCloses) {
  FakeUi ui;
  const std::string upper = [] {
    std::string t = kToken;
    for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return t;
  }();
  std::string last_differs = kToken;
  last_differs.back() = '0';
  const struct {
    std::string line;
    const char* id;
  } cases[] = {
      {"not json", "null"},
      {R"({"id":3,"method":"Auth","params":{"token":")" + kToken + "\"}}", "3"},
      {R"({"id":"x","method":"auth","params":{"token":")" + last_differs + "\"}}", R"("x")"},
      {R"({"id":[1],"method":"auth","params":[")" + kToken + "\"]}", "[1]"},
      {R"({"id":4,"method":"auth","params":{"token":")" + upper + "\"}}", "4"},
      {R"({"id":5,"method":"auth","params":{"token":")" + kToken + "0\"}}", "5"},
      {R"({"id":6,"method":"engine.commands"})", "6"},
  };
  for (const auto& k : cases) {
    Connection c = ui.connect();
    ASSERT_TRUE(c.send_raw(k.line + "\n").has_value());
    auto line = c.read_line();
    ASSERT_TRUE(line.has_value()) << k.line;
    const Value reply = parse(*line);
    EXPECT_EQ(reply, (Value{{"error", "authentication required"}, {"id", parse(k.id)}, {"ok", false}})) << k.line;
    EXPECT_TRUE(c.closed_within(5s)) << k.line;
  }
}

TEST(ControlServer, BlankLinesAreSkippedAndAuthWithoutIdAnswersNull) {
  FakeUi ui;
  Connection c = ui.connect();
  ASSERT_TRUE(c.send_raw("\n  \t\r\n\xC2\xA0\n" + auth_line()).has_value());
  EXPECT_EQ(c.read_line(), R"({"id":null,"ok":true,"result":"authenticated"})");
  ASSERT_TRUE(c.send_raw(" \n{\"id\":1,\"method\":\"m\"}\n").has_value());
  EXPECT_EQ(parse(*c.read_line())["id"], 1);
}

TEST(ControlServer, LineLimitAtItsExactBoundaryBeforeAndAfterAuthentication) {
  FakeUi ui;
  const std::string request = R"({"id":1,"method":"m"})";
  // Padded with white space to exactly 1,048,576 bytes with the line feed.
  const std::string fits = request + std::string(kLineLimit - 1 - request.size(), ' ') + "\n";
  ASSERT_EQ(fits.size(), kLineLimit);
  {
    Connection c = ui.authenticated();
    ASSERT_TRUE(c.send_raw(fits).has_value());
    EXPECT_EQ(parse(*c.read_line())["ok"], true);
    ASSERT_TRUE(c.send_raw(" " + fits).has_value());
    EXPECT_EQ(c.read_line(), R"({"error":"request exceeds 1048576 bytes","id":null,"ok":false})");
    EXPECT_TRUE(c.closed_within(5s));
  }
  {
    const std::string auth = auth_line();
    Connection c = ui.connect();
    ASSERT_TRUE(c.send_raw(auth.substr(0, auth.size() - 1) + std::string(kLineLimit - auth.size(), ' ') + "\n").has_value());
    EXPECT_EQ(parse(*c.read_line())["result"], "authenticated");
  }
  {
    Connection c = ui.connect();
    ASSERT_TRUE(c.send_raw(std::string(kLineLimit, 'x') + "\n").has_value());
    EXPECT_EQ(c.read_line(), R"({"error":"request exceeds 1048576 bytes","id":null,"ok":false})");
    EXPECT_TRUE(c.closed_within(5s));
  }
}

TEST(ControlServer, DeeplyNestedLinesAreRefusedWithoutHarm) {
  FakeUi ui;
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  const std::string deep_id = "{\"id\":" + deep + ",\"method\":\"auth\"}";
  for (const std::string& line : {deep, deep_id}) {
    Connection c = ui.connect();
    ASSERT_TRUE(c.send_raw(line + "\n").has_value());
    EXPECT_EQ(c.read_line(), R"({"error":"authentication required","id":null,"ok":false})");
  }
  Connection c = ui.authenticated();
  for (const std::string& line : {deep, deep_id}) {
    ASSERT_TRUE(c.send_raw(line + "\n").has_value());
    const Value reply = parse(*c.read_line());
    EXPECT_EQ(reply["id"], nullptr);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with("bad JSON: ")) << reply;
  }
  // The connection and the server are still there.
  ASSERT_TRUE(c.send_raw("{\"id\":2,\"method\":\"m\"}\n").has_value());
  EXPECT_EQ(parse(*c.read_line())["id"], 2);
  EXPECT_TRUE(ui.authenticated().fd() >= 0);
}

TEST(ControlServer, BadJsonKeepsTheConnectionAndInvalidUtf8ClosesIt) {
  FakeUi ui;
  Connection c = ui.authenticated();
  ASSERT_TRUE(c.send_raw("{\"id\":1,\n").has_value());
  const Value reply = parse(*c.read_line());
  EXPECT_EQ(reply["id"], nullptr);
  EXPECT_TRUE(reply["error"].get<std::string>().starts_with("bad JSON: ")) << reply;
  ASSERT_TRUE(c.send_raw("{\"id\":1,\"method\":\"m\"} x\n").has_value());
  EXPECT_TRUE(parse(*c.read_line())["error"].get<std::string>().starts_with("bad JSON: "));
  ASSERT_TRUE(c.send_raw("{\"id\":\"\xFF\"}\n").has_value());
  EXPECT_TRUE(c.closed_within(5s));
}

TEST(ControlServer, ReplyBudgetAtItsExactBoundary) {
  // {"id":1,"ok":true,"result":"..."} is 30 bytes around the text.
  FakeUi ui({}, [](const ui::control::ControlRequest& r) -> std::optional<Value> {
    return Value{{"ok", true}, {"result", std::string(r.params.get()["n"].get<std::size_t>(), 'a')}};
  });
  Connection c = ui.authenticated();
  const std::size_t whole = 8'388'607 - 30;
  ASSERT_TRUE(c.send_raw(R"({"id":1,"method":"m","params":{"n":)" + std::to_string(whole) + "}}\n").has_value());
  auto line = c.read_line(30s);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->size(), 8'388'607u);
  ASSERT_TRUE(c.send_raw(R"({"id":"big","method":"m","params":{"n":)" + std::to_string(whole + 1 - 4) + "}}\n").has_value());
  EXPECT_EQ(c.read_line(30s),
            R"({"error":"response exceeds 8388608 bytes; operation may have completed","id":"big","ok":false})");
  // Still usable.
  ASSERT_TRUE(c.send_raw(R"({"id":2,"method":"m","params":{"n":1}})" "\n").has_value());
  EXPECT_EQ(c.read_line(), R"({"id":2,"ok":true,"result":"a"})");
}

TEST(ControlServer, SeventeenthConnectionIsTurnedAwayUntilASlotFrees) {
  FakeUi ui;
  std::vector<Connection> open;
  for (int i = 0; i < 16; ++i) open.push_back(ui.authenticated());
  Connection extra = ui.connect();
  EXPECT_EQ(extra.read_line(), R"({"error":"connection limit reached","id":null,"ok":false})");
  EXPECT_TRUE(extra.closed_within(5s));
  open.erase(open.begin());
  EXPECT_TRUE(ui.admits_a_client_soon());
}

TEST(ControlServer, AuthenticationMustFinishWithinTheWindowWhateverTrickles) {
  Limits limits;
  limits.max_connections = 1;
  limits.authentication_window = 400ms;
  FakeUi ui(limits);
  Connection slow = ui.connect();
  // A byte well inside every read time-out, but the window still ends.
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - start < 10s) {
    (void)slow.send_raw(" ");
    closed = slow.closed_within(100ms);
  }
  EXPECT_TRUE(closed);
  // The slot it held is free again.
  EXPECT_TRUE(ui.admits_a_client_soon());
}

TEST(ControlServer, SilentAuthenticatedConnectionIsDroppedWithoutReply) {
  Limits limits;
  limits.receive_timeout = 300ms;
  FakeUi ui(limits);
  Connection c = ui.authenticated();
  EXPECT_TRUE(c.closed_within(10s));
}

TEST(ControlServer, UnansweredRequestTimesOutAndTheConnectionStaysUsable) {
  Limits limits;
  limits.reply_wait = 300ms;
  FakeUi ui(limits, [](const ui::control::ControlRequest& r) -> std::optional<Value> {
    if (r.method == "slow") return std::nullopt;
    return FakeUi::echo(r);
  });
  Connection c = ui.authenticated();
  ASSERT_TRUE(c.send_raw("{\"id\":\"s\",\"method\":\"slow\"}\n").has_value());
  EXPECT_EQ(c.read_line(), R"({"error":"timeout","id":"s","ok":false})");
  ASSERT_TRUE(c.send_raw("{\"id\":2,\"method\":\"m\"}\n").has_value());
  EXPECT_EQ(parse(*c.read_line())["id"], 2);
}

TEST(ControlServer, RequestsCarryADeadlineAboutSixtySecondsAhead) {
  std::optional<std::chrono::steady_clock::duration> ahead;
  FakeUi ui({}, [&](const ui::control::ControlRequest& r) -> std::optional<Value> {
    if (r.deadline) ahead = *r.deadline - std::chrono::steady_clock::now();
    return FakeUi::echo(r);
  });
  Connection c = ui.authenticated();
  ASSERT_TRUE(c.send_raw("{\"id\":1,\"method\":\"m\"}\n").has_value());
  ASSERT_TRUE(c.read_line().has_value());
  ASSERT_TRUE(ahead.has_value());
  EXPECT_GT(*ahead, 50s);
  EXPECT_LE(*ahead, 60s);
}

TEST(ControlServer, BindFailureIsReportedAndNothingArrives) {
  FakeUi taken;
  std::FILE* messages = std::tmpfile();
  Listening l = listen(taken.port(), kToken, std::make_shared<Waker>(), {}, messages);
  EXPECT_FALSE(l.bound_port.has_value());
  std::rewind(messages);
  char buf[512] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, messages);
  std::fclose(messages);
  const std::string text(buf, n);
  EXPECT_TRUE(text.starts_with("quorvantis: control server failed to bind 127.0.0.1:" + std::to_string(taken.port()) + ": "))
      << text;
  EXPECT_TRUE(std::holds_alternative<ui::control::RequestReceiver::Closed>(l.requests.try_recv()));
}

}  // namespace
}  // namespace quorvantis::app::control_server
