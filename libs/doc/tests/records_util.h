#pragma once
// Reading and writing helpers shared by the record tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quorvantis/base/json.h"

namespace qv_records {

namespace json = quorvantis::base::json;
using json::Context;

template <class T>
json::Result<T> parse_read(std::string_view text, Context ctx = Context::Direct) {
  auto tree = json::parse(text);
  if (!tree) return std::unexpected(json::Error{"syntax: " + tree.error().message});
  return json::read<T>(*tree, ctx);
}

// The reader's message for `text`, or "<read>" when it reads.
template <class T>
std::string read_error(std::string_view text, Context ctx = Context::Direct) {
  auto r = parse_read<T>(text, ctx);
  return r ? std::string("<read>") : r.error().message;
}

template <class T>
std::string compact(const T& v) {
  auto t = json::to_json_text(v);
  return t ? *t : "<refused at " + t.error().path + ">";
}

// Writes, reads back and compares.
template <class T>
void expect_round_trip(const T& v, Context ctx = Context::Direct) {
  std::string text = compact(v);
  auto back = parse_read<T>(text, ctx);
  ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message;
  EXPECT_TRUE(*back == v) << text;
}

}  // namespace qv_records
