#include "quorvantis/automation/budgets.h"

#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <new>

#include <fmt/format.h>

#include "quorvantis/base/json.h"
#include "quorvantis/base/text.h"

namespace quorvantis::automation::budgets {
namespace {

using base::json::Value;

// Stops at the first write the budget refuses.
class Encoder {
 public:
  explicit Encoder(LimitedWriter& out) : out_(out) {}

  std::expected<void, std::string> value(const Value& v) {
    switch (v.type()) {
      case Value::value_t::null:
      case Value::value_t::discarded:
      case Value::value_t::binary: return put("null");
      case Value::value_t::boolean: return put(v.get<bool>() ? "true" : "false");
      case Value::value_t::number_integer: return put(fmt::format("{}", v.get<std::int64_t>()));
      case Value::value_t::number_unsigned: return put(fmt::format("{}", v.get<std::uint64_t>()));
      case Value::value_t::number_float: {
        const double d = v.get<double>();
        if (!std::isfinite(d)) return put("null");
        scratch_.clear();
        base::append_json_float(scratch_, d);
        return put(scratch_);
      }
      case Value::value_t::string: return string(v.get_ref<const std::string&>());
      case Value::value_t::array: {
        if (auto r = put("["); !r) return r;
        bool first = true;
        for (const Value& e : v) {
          if (!first)
            if (auto r = put(","); !r) return r;
          first = false;
          if (auto r = value(e); !r) return r;
        }
        return put("]");
      }
      case Value::value_t::object: {
        if (auto r = put("{"); !r) return r;
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (!first)
            if (auto r = put(","); !r) return r;
          first = false;
          if (auto r = string(it.key()); !r) return r;
          if (auto r = put(":"); !r) return r;
          if (auto r = value(it.value()); !r) return r;
        }
        return put("}");
      }
    }
    return put("null");
  }

 private:
  std::expected<void, std::string> put(std::string_view s) {
    auto r = out_.write(s);
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
  }
  // A long string goes through the budget before it is escaped in full.
  std::expected<void, std::string> string(const std::string& s) {
    if (s.size() + 2 > out_.limit()) return std::unexpected(fmt::format("response exceeds {} bytes", out_.limit()));
    scratch_.clear();
    base::json::append_json_string(scratch_, s);
    return put(scratch_);
  }

  LimitedWriter& out_;
  std::string scratch_;
};

}  // namespace

std::expected<std::size_t, std::string> LimitedWriter::write(std::string_view data) {
  const std::size_t room = limit_ > bytes_.size() ? limit_ - bytes_.size() : 0;
  if (room < data.size()) return std::unexpected(fmt::format("response exceeds {} bytes", limit_));
  try {
    const std::size_t needed = bytes_.size() + data.size();
    if (needed > bytes_.capacity()) bytes_.reserve(std::max({bytes_.capacity() * 2, needed, std::size_t{8}}));
  } catch (const std::bad_alloc& e) {
    return std::unexpected(fmt::format("response allocation failed: {}", e.what()));
  } catch (const std::length_error& e) {
    return std::unexpected(fmt::format("response allocation failed: {}", e.what()));
  }
  bytes_.append(data);
  return data.size();
}

std::expected<std::string, AutomationError> encode_with_limit(const Value& value, std::size_t limit) {
  LimitedWriter out(limit);
  Encoder enc(out);
  if (auto r = enc.value(value); !r) return std::unexpected(AutomationError::message("response encoding failed: " + r.error()));
  return out.take();
}

std::string reply_text(const Value& value, std::size_t limit) {
  if (auto text = encode_with_limit(value, limit)) return std::move(*text);
  Value fallback = Value::object();
  fallback["id"] = nullptr;
  if (value.is_object())
    if (auto it = value.find("id"); it != value.end()) fallback["id"] = *it;
  fallback["ok"] = false;
  fallback["error"] = fmt::format("response exceeds {} bytes; operation may have completed", limit + 1);
  if (auto text = encode_with_limit(fallback, limit)) return std::move(*text);
  return std::string(kLastResortReply);
}

std::expected<void, int> send_all(int socket, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return std::unexpected(EPIPE);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, int> write_reply(int socket, const Value& value) {
  const std::string text = reply_text(value);
  if (auto r = send_all(socket, text); !r) return r;
  return send_all(socket, "\n");
}

}  // namespace quorvantis::automation::budgets
