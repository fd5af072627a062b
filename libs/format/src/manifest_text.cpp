// "manifest.json": the finite check, the nesting limit, the format version
// and the layer tree read one layer record at a time.

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/base/json.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/format/manifest.h"

namespace quorvantis::format::manifest {

namespace json = base::json;

std::expected<void, FormatError> check_finite(const Manifest& m) {
  if (auto bad = json::find_non_finite(m)) return std::unexpected(FormatError::non_finite(bad->path));
  return {};
}

std::expected<void, FormatError> check_nesting(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxJsonDepth)
          return std::unexpected(
              FormatError::limit("manifest JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"));
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return {};
}

std::expected<std::string, FormatError> write_manifest(const Manifest& m) {
  if (auto ok = check_finite(m); !ok) return std::unexpected(std::move(ok.error()));
  auto text = json::to_json_text(m, json::Writer::Style::Pretty);
  // The check above leaves the writer nothing to refuse.
  if (!text) return std::unexpected(FormatError::non_finite(text.error().path));
  if (auto ok = check_nesting(*text); !ok) return std::unexpected(std::move(ok.error()));
  // Names may hold any bytes (a Linux file name, a PSD layer name), but a
  // manifest that is not UTF-8 cannot be read back: such bytes, which only
  // occur inside strings, are written as U+FFFD.
  return base::utf8::replace_invalid(*text);
}

namespace {

// Moves the elements of the array at `key` of an object out, leaving an
// empty array; none when there is no array there.
std::optional<std::vector<json::Value>> detach_array(json::Value& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return std::nullopt;
  std::vector<json::Value> out;
  out.reserve(it->size());
  for (auto& e : *it) out.push_back(std::move(e));
  *it = json::Value::array();
  return out;
}

std::optional<std::vector<json::Value>> detach_children(json::Value& layer) {
  if (!layer.is_object()) return std::nullopt;
  auto content = layer.find("content");
  if (content == layer.end()) return std::nullopt;
  return detach_array(*content, "children");
}

std::expected<std::uint32_t, FormatError> format_version(const json::Value& top) {
  auto none = [] { return std::unexpected(FormatError::corrupt("manifest has no format_version")); };
  if (!top.is_object()) return none();
  auto it = top.find("format_version");
  if (it == top.end() || !it->is_number_integer() || it->is_number_float()) return none();
  if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return none();
  auto v = it->get<std::uint64_t>();
  if (v > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(FormatError::corrupt("format_version out of range"));
  if (v == 0) return std::unexpected(FormatError::corrupt("format_version 0 is invalid"));
  if (v > kFormatVersion)
    return std::unexpected(FormatError::newer_format(static_cast<std::uint32_t>(v), kFormatVersion));
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::expected<std::vector<LayerM>, FormatError> layers_from_json(std::vector<json::Value>& values) {
  std::vector<LayerM> out;
  out.reserve(values.size());
  for (json::Value& v : values) {
    auto detached = detach_children(v);
    std::vector<LayerM> children;
    if (detached) {
      auto c = layers_from_json(*detached);
      if (!c) return std::unexpected(std::move(c.error()));
      children = std::move(*c);
    }
    auto layer = json::read<LayerM>(v, json::Context::Direct);
    if (!layer) return std::unexpected(FormatError::json(std::move(layer.error().message)));
    if (detached)
      if (auto* group = std::get_if<ContentM::Group>(&layer->content.kind)) group->children = std::move(children);
    out.push_back(std::move(*layer));
  }
  return out;
}

std::expected<Manifest, FormatError> read_manifest_text(std::string_view text) {
  if (auto ok = check_nesting(text); !ok) return std::unexpected(std::move(ok.error()));
  // The scan above is the nesting limit; the parser's own only backs it up.
  auto tree = json::parse(text, kMaxJsonDepth + 1);
  if (!tree) {
    const auto& e = tree.error();
    return std::unexpected(
        FormatError::json(e.message + " at line " + std::to_string(e.line) + " column " + std::to_string(e.column)));
  }
  if (auto v = format_version(*tree); !v) return std::unexpected(std::move(v.error()));

  std::vector<json::Value> layers;
  if (auto doc = tree->find("document"); doc != tree->end())
    if (auto detached = detach_array(*doc, "layers")) layers = std::move(*detached);

  auto m = json::read<Manifest>(*tree, json::Context::Direct);
  if (!m) return std::unexpected(FormatError::json(std::move(m.error().message)));
  auto read = layers_from_json(layers);
  if (!read) return std::unexpected(std::move(read.error()));
  m->document.layers = std::move(*read);
  return std::move(*m);
}

}  // namespace quorvantis::format::manifest

QV_MANIFEST_RECORDS(QV_MANIFEST_JSON_INSTANCE)
