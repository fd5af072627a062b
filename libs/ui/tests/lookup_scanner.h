#pragma once
// Finds the English texts that source code hands to the translation lookups
// as literals: `t`, `Catalog::plain`, `tr_ctx`, `tr_id`, `trn`, and the
// widgets that translate the label they are given (buttons, check boxes,
// switches, pill tabs, captions, slider rows, the colour count row, dialog
// buttons and the credits tab's choice buttons). A text built at run time, or taken from a variable
// table, is not seen: the catalogue tests cover those through the list of
// interface texts.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvantis::ui::test_support {

enum class LookupKind {
  Plain,    // text
  Context,  // context, text
  Id,       // context holds the command id, text the label
  Plural,   // context holds the singular, text the plural
};

struct FoundLookup {
  LookupKind kind = LookupKind::Plain;
  std::string context;
  std::string text;
  std::string file;
  std::size_t line = 0;  // of the call's first literal, counted from 1
  bool operator==(const FoundLookup&) const = default;
};

// The lookups of one source text; comments are ignored.
std::vector<FoundLookup> scan_code(std::string_view code, const std::string& file);
// The lookups of every .cpp and .h file below the folders, leaving out
// tests (they pass made-up texts on purpose).
std::vector<FoundLookup> scan_tree(const std::vector<std::filesystem::path>& folders);

}  // namespace quorvantis::ui::test_support
