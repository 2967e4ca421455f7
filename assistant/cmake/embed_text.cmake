# Writes OUTPUT: a C++ source that holds the bytes of INPUT as
# assistant::detail::SYMBOL (a NUL-terminated array) and SYMBOL##Size (the count without it).
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed_text.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
"// Generated from ${name} at build time; do not edit.
#include <cstddef>
namespace assistant::detail {
extern const unsigned char ${SYMBOL}[] = {
${bytes}0x00};
extern const std::size_t ${SYMBOL}Size = sizeof(${SYMBOL}) - 1;
} // namespace assistant::detail
")
