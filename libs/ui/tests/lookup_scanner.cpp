#include "lookup_scanner.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

namespace quorvantis::ui::test_support {

namespace {

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The end of the string or character literal that starts at `i` (at its
// opening quote, or at the R of a raw string).
std::size_t literal_end(std::string_view s, std::size_t i) {
  if (s[i] == 'R') {
    const std::size_t open = s.find('(', i + 2);
    if (open == std::string_view::npos) return s.size();
    const std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
    const std::size_t end = s.find(close, open);
    return end == std::string_view::npos ? s.size() : end + close.size();
  }
  const char quote = s[i];
  for (std::size_t k = i + 1; k < s.size(); ++k) {
    if (s[k] == '\\') ++k;
    else if (s[k] == quote || s[k] == '\n') return k + 1;
  }
  return s.size();
}

bool raw_string_at(std::string_view s, std::size_t i) {
  return s[i] == 'R' && i + 1 < s.size() && s[i + 1] == '"' && (i == 0 || !ident_char(s[i - 1]) || s[i - 1] == '8');
}

// The code with every comment blanked out (line feeds kept, so that
// offsets and line numbers stay).
std::string without_comments(std::string_view code) {
  std::string out(code);
  std::size_t i = 0;
  while (i < code.size()) {
    if (raw_string_at(code, i) || code[i] == '"' || (code[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(code[i - 1]))))) {
      i = literal_end(code, i);
    } else if (code.substr(i, 2) == "//") {
      while (i < code.size() && code[i] != '\n') out[i++] = ' ';
    } else if (code.substr(i, 2) == "/*") {
      const std::size_t end = std::min(code.find("*/", i + 2), code.size() - 2) + 2;
      for (; i < end; ++i)
        if (out[i] != '\n') out[i] = ' ';
    } else {
      ++i;
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of one ordinary string literal's body, escapes applied.
std::string unescape(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    const char e = body[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '0': out += '\0'; break;
      case 'x': {
        int v = 0;
        while (i + 1 < body.size() && hex_value(body[i + 1]) >= 0) v = v * 16 + hex_value(body[++i]);
        out += static_cast<char>(v);
        break;
      }
      default: out += e; break;
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

struct Arg {
  std::string_view text;
  std::size_t offset = 0;  // in the scanned code
};

// The value of an argument made of string literals only ("a" "b" joined).
std::optional<std::string> literal_value(std::string_view arg) {
  arg = trim(arg);
  if (arg.empty()) return std::nullopt;
  std::string value;
  std::size_t i = 0;
  while (i < arg.size()) {
    if (std::isspace(static_cast<unsigned char>(arg[i]))) {
      ++i;
      continue;
    }
    if (arg.substr(i, 3) == "u8\"") i += 2;
    if (arg[i] == 'R' && i + 1 < arg.size() && arg[i + 1] == '"') {
      const std::size_t end = literal_end(arg, i);
      const std::size_t open = arg.find('(', i);
      const std::size_t delim = open - i - 2;
      value += arg.substr(open + 1, end - open - 1 - delim - 2);
      i = end;
    } else if (arg[i] == '"') {
      const std::size_t end = literal_end(arg, i);
      value += unescape(arg.substr(i + 1, end - i - 2));
      i = end;
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// The top-level arguments between the bracket at `open` and its partner.
std::vector<Arg> arguments(std::string_view code, std::size_t open) {
  std::vector<Arg> args;
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open; i < code.size(); ++i) {
    const char c = code[i];
    if (raw_string_at(code, i) || c == '"' || c == '\'') {
      i = literal_end(code, i) - 1;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) {
        if (i > start || !args.empty()) args.push_back({code.substr(start, i - start), start});
        return args;
      }
    } else if (c == ',' && depth == 1) {
      args.push_back({code.substr(start, i - start), start});
      start = i + 1;
    }
  }
  return {};
}

// Which arguments of which calls hold English texts.
struct Shape {
  std::string_view name;
  LookupKind kind;
  int first;       // the text (Plain), the context, id or singular otherwise
  int second;      // the text, label or plural; -1 for Plain
  bool members;    // also as obj.name(...)
};
constexpr Shape kShapes[] = {
    {"t", LookupKind::Plain, 0, -1, false},
    {"plain", LookupKind::Plain, 0, -1, true},
    {"tr_ctx", LookupKind::Context, 1, 2, false},
    {"tr_id", LookupKind::Id, 1, 2, false},
    {"trn", LookupKind::Plural, 2, 3, false},
    {"button_layout", LookupKind::Plain, 1, -1, false},
    {"button_impl", LookupKind::Plain, 1, -1, false},
    {"secondary_button", LookupKind::Plain, 1, -1, false},
    {"checkbox", LookupKind::Plain, 2, -1, false},
    {"toggle", LookupKind::Plain, 2, -1, false},
    {"pill_tab", LookupKind::Plain, 1, -1, false},
    {"section_label", LookupKind::Plain, 1, -1, false},
    {"slider_row_with", LookupKind::Plain, 1, -1, false},
    {"color_count_row", LookupKind::Plain, 1, -1, false},
    {"DialogButton", LookupKind::Plain, 0, -1, false},
    {"choice", LookupKind::Plain, 1, -1, false},  // the credits tab's selectable buttons
};

std::size_t line_at(std::string_view code, std::size_t offset) {
  return 1 + static_cast<std::size_t>(std::count(code.begin(), code.begin() + static_cast<long>(offset), '\n'));
}

}  // namespace

std::vector<FoundLookup> scan_code(std::string_view original, const std::string& file) {
  const std::string clean = without_comments(original);
  const std::string_view code = clean;
  std::vector<FoundLookup> found;
  std::size_t i = 0;
  while (i < code.size()) {
    if (raw_string_at(code, i) || code[i] == '"' || code[i] == '\'') {
      i = literal_end(code, i);
      continue;
    }
    if (!ident_char(code[i]) || (i > 0 && ident_char(code[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < code.size() && ident_char(code[end])) ++end;
    const std::string_view name = code.substr(i, end - i);
    const auto shape = std::find_if(std::begin(kShapes), std::end(kShapes), [&](const Shape& s) { return s.name == name; });
    std::size_t open = end;
    while (open < code.size() && std::isspace(static_cast<unsigned char>(code[open]))) ++open;
    const bool member = (i >= 1 && code[i - 1] == '.') || (i >= 2 && code.substr(i - 2, 2) == "->");
    const char bracket = shape != std::end(kShapes) && shape->name == "DialogButton" ? '{' : '(';
    if (shape == std::end(kShapes) || open >= code.size() || code[open] != bracket || (member && !shape->members)) {
      i = end;
      continue;
    }
    const std::vector<Arg> args = arguments(code, open);
    auto value = [&](int index) -> std::optional<std::string> {
      if (index < 0 || index >= static_cast<int>(args.size())) return std::nullopt;
      std::string_view a = args[static_cast<std::size_t>(index)].text;
      if (bracket == '{' && trim(a).starts_with(".label")) a = trim(a).substr(trim(a).find('=') + 1);
      return literal_value(a);
    };
    auto line_of = [&](int index) {
      const Arg& a = args[static_cast<std::size_t>(index)];
      return line_at(code, a.offset + std::min(a.text.find_first_not_of(" \t\r\n"), a.text.size()));
    };
    const std::optional<std::string> first = value(shape->first);
    const std::optional<std::string> second = value(shape->second);
    if (shape->kind == LookupKind::Plain) {
      if (first) found.push_back({LookupKind::Plain, "", *first, file, line_of(shape->first)});
    } else if (first && second) {
      found.push_back({shape->kind, *first, *second, file, line_of(shape->first)});
    } else if (second && shape->kind != LookupKind::Plural) {
      found.push_back({LookupKind::Plain, "", *second, file, line_of(shape->second)});
    }
    i = end;
  }
  return found;
}

std::vector<FoundLookup> scan_tree(const std::vector<std::filesystem::path>& folders) {
  std::vector<FoundLookup> found;
  for (const std::filesystem::path& folder : folders) {
    if (!std::filesystem::is_directory(folder)) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      const std::filesystem::path& p = entry.path();
      const std::string ext = p.extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const std::filesystem::path rel = std::filesystem::relative(p, folder);
      if (std::any_of(rel.begin(), rel.end(), [](const auto& part) { return part == "tests"; })) continue;
      files.push_back(p);
    }
    std::sort(files.begin(), files.end());
    for (const auto& p : files) {
      std::ifstream in(p, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      for (FoundLookup& f : scan_code(text.str(), p.string())) found.push_back(std::move(f));
    }
  }
  return found;
}

}  // namespace quorvantis::ui::test_support
