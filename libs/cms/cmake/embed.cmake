# Writes a C++ source holding the bytes of IN as the array NAME in the
# colour engine's detail namespace. Run with cmake -DIN= -DOUT= -DNAME= -P.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR bytes "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REPEAT "0x..," 24 line)
string(REGEX REPLACE "(${line})" "\\1\n" body "${body}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; do not edit.\n"
  "#include <cstddef>\n#include <cstdint>\n\n"
  "namespace quorvantis::cms::detail {\n"
  "extern const std::uint8_t ${NAME}[${bytes}];\n"
  "extern const std::size_t ${NAME}_size;\n"
  "const std::uint8_t ${NAME}[${bytes}] = {\n${body}\n};\n"
  "const std::size_t ${NAME}_size = ${bytes};\n"
  "}  // namespace quorvantis::cms::detail\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
