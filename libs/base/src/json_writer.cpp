#include "quorvantis/base/json_writer.h"

#include <nlohmann/json.hpp>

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

// The containers being built, innermost last. A pointer to a container stays
// valid: nothing is added to its parent until it is closed.
struct Writer::TreeState {
  Value root;
  std::vector<Value*> open;

  Value* place(Value v, const std::string& key) {
    if (open.empty()) {
      root = std::move(v);
      return &root;
    }
    Value& top = *open.back();
    if (top.is_object()) {
      Value& slot = top[key];
      slot = std::move(v);
      return &slot;
    }
    top.push_back(std::move(v));
    return &top.back();
  }
};

Writer::Writer(Style style) : style_(style) {
  if (style_ == Style::Tree) tree_ = new TreeState();
}

Writer::~Writer() { delete tree_; }

Value Writer::take_tree() {
  if (!tree_) return Value();
  return std::move(tree_->root);
}

void Writer::newline_indent(std::size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void Writer::before_value() {
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (f.object) return;  // key() already placed the separator
  if (writes_text()) {
    if (f.count > 0) out_ += ',';
    if (style_ == Style::Pretty) newline_indent(stack_.size());
  }
  ++f.count;
}

void Writer::key(std::string_view k) {
  Frame& f = stack_.back();
  f.key.assign(k);
  ++f.count;
  if (!writes_text()) return;
  if (f.count > 1) out_ += ',';
  if (style_ == Style::Pretty) newline_indent(stack_.size());
  append_json_string(out_, k);
  out_ += style_ == Style::Pretty ? ": " : ":";
}

std::string Writer::path() const {
  std::string p;
  for (const Frame& f : stack_) {
    if (f.count == 0) break;
    if (f.object) {
      p += '.';
      p += f.key;
    } else {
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
  if (writes_text()) out_ += "null";
  if (tree_) tree_->place(Value(), stack_.empty() ? std::string() : stack_.back().key);
}

#define QV_TREE_PLACE(value) \
  if (tree_) tree_->place(value, stack_.empty() ? std::string() : stack_.back().key)

void Writer::null() {
  before_value();
  if (writes_text()) out_ += "null";
  QV_TREE_PLACE(Value());
}
void Writer::boolean(bool v) {
  before_value();
  if (writes_text()) out_ += v ? "true" : "false";
  QV_TREE_PLACE(Value(v));
}
void Writer::int64(std::int64_t v) {
  before_value();
  if (writes_text()) out_ += std::to_string(v);
  QV_TREE_PLACE(Value(v));
}
void Writer::uint64(std::uint64_t v) {
  before_value();
  if (writes_text()) out_ += std::to_string(v);
  QV_TREE_PLACE(Value(v));
}
void Writer::f32(float v) {
  before_value();
  if (!std::isfinite(v)) return reject_non_finite();
  if (writes_text()) append_json_float(out_, v);
  QV_TREE_PLACE(Value(static_cast<double>(v)));
}
void Writer::f64(double v) {
  before_value();
  if (!std::isfinite(v)) return reject_non_finite();
  if (writes_text()) append_json_float(out_, v);
  QV_TREE_PLACE(Value(v));
}
void Writer::string(std::string_view v) {
  before_value();
  if (writes_text()) append_json_string(out_, v);
  QV_TREE_PLACE(Value(std::string(v)));
}
void Writer::raw(std::string_view encoded) {
  before_value();
  if (writes_text()) out_ += encoded;
  if (tree_) {
    Value parsed = Value::parse(encoded, nullptr, /*allow_exceptions=*/false);
    QV_TREE_PLACE(std::move(parsed));
  }
}
void Writer::begin_object() {
  before_value();
  if (writes_text()) out_ += '{';
  if (tree_) tree_->open.push_back(tree_->place(Value::object(), stack_.empty() ? std::string() : stack_.back().key));
  stack_.push_back(Frame{true});
}
void Writer::end_object() {
  bool had = stack_.back().count > 0;
  stack_.pop_back();
  if (tree_) tree_->open.pop_back();
  if (!writes_text()) return;
  if (had && style_ == Style::Pretty) newline_indent(stack_.size());
  out_ += '}';
}
void Writer::begin_array() {
  before_value();
  if (writes_text()) out_ += '[';
  if (tree_) tree_->open.push_back(tree_->place(Value::array(), stack_.empty() ? std::string() : stack_.back().key));
  stack_.push_back(Frame{false});
}
void Writer::end_array() {
  bool had = stack_.back().count > 0;
  stack_.pop_back();
  if (tree_) tree_->open.pop_back();
  if (!writes_text()) return;
  if (had && style_ == Style::Pretty) newline_indent(stack_.size());
  out_ += ']';
}

#undef QV_TREE_PLACE

}  // namespace quorvantis::base::json
