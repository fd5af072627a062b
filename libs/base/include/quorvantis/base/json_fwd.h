#pragma once
// Light declarations for headers that declare a custom JSON reader, or the
// reading rules of their types, without pulling in the heavy reader (json.h).

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quorvantis::base::json {

using Value = nlohmann::json;

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// How the reader's messages name a JSON null found where something else was
// expected.
enum class NullWord : std::uint8_t {
  Inherit,    // as the enclosing type says; "unit value" when none does
  Null,       // "null"
  UnitValue,  // "unit value"
  ByForm,     // "null" in the direct form, "unit value" in buffered content
};

// What a type asks of the reader for itself and everything read inside it,
// declared by an ADL-visible `constexpr ReadRules read_rules(base::Tag<T>)`.
// The outermost type that names a word keeps it for everything inside, except
// that ByForm lasts only through the types that ask for ByForm themselves:
// the first type inside that does not fixes the word its form gives.
struct ReadRules {
  NullWord null_word = NullWord::Inherit;
  bool buffered = false;  // read as buffered content wherever it is stored
};

// Where a value is read. Direct: the node comes from the tree itself.
// Buffered: it lies inside an object whose type was chosen by a tag key and
// was copied first; the two differ in the text for surplus array elements, in
// whether a struct variant's body may be an array and whether a unit variant
// may be given as {"Name": {}}.
struct Context {
  enum class Form : std::uint8_t { Direct, Buffered };

  Form form = Form::Direct;
  NullWord null_word = NullWord::Inherit;

  static const Context Direct;
  static const Context Buffered;

  constexpr bool buffered() const { return form == Form::Buffered; }
  bool operator==(const Context&) const = default;
};

inline constexpr Context Context::Direct{Context::Form::Direct};
inline constexpr Context Context::Buffered{Context::Form::Buffered};

// Reads a T from a value tree (defined in json.h) and writes one (defined in
// json_writer.h). Declared here so that a library can compile the readers
// and writers of its records once (QV_JSON_EXTERN below).
template <class T>
Result<T> read(const Value& v, Context ctx = Context::Direct);
class Writer;
template <class T>
void write(Writer& w, const T& v);

}  // namespace quorvantis::base::json

// A library compiles the reader and writer of a record once: it names the
// record in QV_JSON_EXTERN(T) after its declaration, so that its users call
// them, and in QV_JSON_INSTANCE(T) in one of its .cpp files, which includes
// json.h.
#define QV_JSON_INSTANCES_AS(prefix, ...)                                                                       \
  prefix template quorvantis::base::json::Result<__VA_ARGS__> quorvantis::base::json::read<__VA_ARGS__>(      \
      const quorvantis::base::json::Value&, quorvantis::base::json::Context);                                  \
  prefix template void quorvantis::base::json::write<__VA_ARGS__>(quorvantis::base::json::Writer&,             \
                                                                   const __VA_ARGS__&);
#define QV_JSON_EXTERN(...) QV_JSON_INSTANCES_AS(extern, __VA_ARGS__)
#define QV_JSON_INSTANCE(...) QV_JSON_INSTANCES_AS(, __VA_ARGS__)
