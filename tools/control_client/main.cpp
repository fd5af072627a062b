// ambrelune-control: sends one control method to a running editor and
// prints the reply line.
//   ambrelune-control --port PORT (--token HEX | --token-file PATH) METHOD [PARAMS-JSON]
// Exit status: 0 when the reply says "ok": true, 1 when it says false, 2 for
// usage, connection or authentication failures.

#include <cstdio>
#include <string>
#include <vector>

#include "control_client.h"
#include "quorvantis/automation/security.h"
#include "quorvantis/base/json.h"

using namespace quorvantis;

int usage() {
  std::fprintf(stderr, "usage: ambrelune-control --port PORT (--token HEX | --token-file PATH) METHOD [PARAMS-JSON]\n");
  return 2;
}

int main(int argc, char** argv) {
  std::optional<unsigned long> port;
  std::optional<std::string> token, token_file;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--port" && has_value) {
      try {
        port = std::stoul(argv[++i]);
      } catch (...) {
        return usage();
      }
    } else if (a == "--token" && has_value) {
      token = argv[++i];
    } else if (a == "--token-file" && has_value) {
      token_file = argv[++i];
    } else {
      rest.push_back(a);
    }
  }
  if (!port || *port > 65535 || rest.empty() || rest.size() > 2 || token.has_value() == token_file.has_value())
    return usage();
  if (token_file) {
    auto t = automation::security::read_token_file(*token_file);
    if (!t) {
      std::fprintf(stderr, "ambrelune-control: %s\n", t.error().display().c_str());
      return 2;
    }
    token = *t;
  }
  base::JsonValue params = base::JsonValue::object();
  if (rest.size() == 2) {
    auto parsed = base::json::parse(rest[1]);
    if (!parsed) {
      std::fprintf(stderr, "ambrelune-control: parameters are not JSON: %s\n", parsed.error().message.c_str());
      return 2;
    }
    params = base::JsonValue(std::move(*parsed));
  }
  auto connection = control_client::Connection::connect(static_cast<std::uint16_t>(*port));
  if (!connection) {
    std::fprintf(stderr, "ambrelune-control: %s\n", connection.error().c_str());
    return 2;
  }
  if (auto a = connection->authenticate(*token); !a) {
    std::fprintf(stderr, "ambrelune-control: %s\n", a.error().c_str());
    return 2;
  }
  auto reply = connection->call(rest[0], params, base::JsonValue(base::json::Value(1)), std::chrono::seconds(90));
  if (!reply) {
    std::fprintf(stderr, "ambrelune-control: %s\n", reply.error().c_str());
    return 2;
  }
  std::printf("%s\n", reply->get().dump().c_str());
  return reply->get().is_object() && reply->get().value("ok", false) == true ? 0 : 1;
}
