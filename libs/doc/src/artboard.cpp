#include "quorvantis/doc/artboard.h"

#include "quorvantis/base/json.h"

namespace quorvantis::base::json {

using doc::comps::ArtboardBackground;
using doc::comps::kArtboardBackgroundNames;

void Write<ArtboardBackground>::write(Writer& w, const ArtboardBackground& v) {
  if (const auto* c = std::get_if<color::Color>(&v)) {
    w.begin_object();
    w.key("custom");
    json::write(w, *c);
    w.end_object();
    return;
  }
  w.string(kArtboardBackgroundNames[v.index()]);
}

std::string Read<ArtboardBackground>::expecting() { return "string or map"; }

Result<ArtboardBackground> Read<ArtboardBackground>::read(const Value& v, Context ctx) {
  auto sel = read_variant_selector(v);
  if (!sel) return std::unexpected(std::move(sel.error()));
  std::size_t index = kArtboardBackgroundNames.size();
  for (std::size_t i = 0; i < kArtboardBackgroundNames.size(); ++i)
    if (kArtboardBackgroundNames[i] == sel->name) index = i;
  if (index == kArtboardBackgroundNames.size()) return std::unexpected(unknown_variant(sel->name, kArtboardBackgroundNames));
  if (index == 3) {
    if (!sel->body) return std::unexpected(invalid_type("unit variant", "newtype variant"));
    auto c = json::read<color::Color>(*sel->body, ctx);
    if (!c) return std::unexpected(std::move(c.error()));
    return ArtboardBackground{*c};
  }
  const Value* body = sel->body;
  if (body && !body->is_null() && !(body->is_object() && body->empty()))
    return std::unexpected(invalid_type(describe(*body), "unit"));
  switch (index) {
    case 0: return ArtboardBackground{doc::comps::WhiteBackground{}};
    case 1: return ArtboardBackground{doc::comps::BlackBackground{}};
    default: return ArtboardBackground{doc::comps::TransparentBackground{}};
  }
}

}  // namespace quorvantis::base::json
