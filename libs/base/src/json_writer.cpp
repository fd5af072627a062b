#include "quorvantis/base/json_writer.h"

#include <cmath>
#include <cstdio>

#include "quorvantis/base/text.h"

namespace quorvantis::base::json {

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void Writer::newline_indent(std::size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void Writer::before_value() {
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (f.object) return;  // key() already placed the separator
  if (style_ != Style::Check) {
    if (f.count > 0) out_ += ',';
    if (style_ == Style::Pretty) newline_indent(stack_.size());
  }
  ++f.count;
}

void Writer::key(std::string_view k) {
  Frame& f = stack_.back();
  f.key.assign(k);
  ++f.count;
  if (style_ == Style::Check) return;
  if (f.count > 1) out_ += ',';
  if (style_ == Style::Pretty) newline_indent(stack_.size());
  append_json_string(out_, k);
  out_ += style_ == Style::Pretty ? ": " : ":";
}

std::string Writer::path() const {
  std::string p;
  for (const Frame& f : stack_) {
    if (f.object) {
      if (f.count == 0) break;
      p += '.';
      p += f.key;
    } else {
      if (f.count == 0) break;
      p += '[';
      p += std::to_string(f.count - 1);
      p += ']';
    }
  }
  std::size_t start = p.find_first_not_of('.');
  return start == std::string::npos ? std::string{} : p.substr(start);
}

void Writer::reject_non_finite() {
  if (!non_finite_) non_finite_ = NonFinite{path()};
  if (style_ != Style::Check) out_ += "null";
}

void Writer::null() {
  before_value();
  if (style_ != Style::Check) out_ += "null";
}
void Writer::boolean(bool v) {
  before_value();
  if (style_ != Style::Check) out_ += v ? "true" : "false";
}
void Writer::int64(std::int64_t v) {
  before_value();
  if (style_ != Style::Check) out_ += std::to_string(v);
}
void Writer::uint64(std::uint64_t v) {
  before_value();
  if (style_ != Style::Check) out_ += std::to_string(v);
}
void Writer::f32(float v) {
  before_value();
  if (!std::isfinite(v)) return reject_non_finite();
  if (style_ != Style::Check) append_json_float(out_, v);
}
void Writer::f64(double v) {
  before_value();
  if (!std::isfinite(v)) return reject_non_finite();
  if (style_ != Style::Check) append_json_float(out_, v);
}
void Writer::string(std::string_view v) {
  before_value();
  if (style_ != Style::Check) append_json_string(out_, v);
}
void Writer::raw(std::string_view encoded) {
  before_value();
  if (style_ != Style::Check) out_ += encoded;
}
void Writer::begin_object() {
  before_value();
  if (style_ != Style::Check) out_ += '{';
  stack_.push_back(Frame{true});
}
void Writer::end_object() {
  bool had = stack_.back().count > 0;
  stack_.pop_back();
  if (style_ == Style::Check) return;
  if (had && style_ == Style::Pretty) newline_indent(stack_.size());
  out_ += '}';
}
void Writer::begin_array() {
  before_value();
  if (style_ != Style::Check) out_ += '[';
  stack_.push_back(Frame{false});
}
void Writer::end_array() {
  bool had = stack_.back().count > 0;
  stack_.pop_back();
  if (style_ == Style::Check) return;
  if (had && style_ == Style::Pretty) newline_indent(stack_.size());
  out_ += ']';
}

}  // namespace quorvantis::base::json
