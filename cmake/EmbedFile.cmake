# Script mode: writes IN's bytes as a C++ array (see Embed.cmake).
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE "${OUT_HPP}" "#pragma once\n#include <cstddef>\nnamespace ${NS} {\nextern const char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}_size;\n}\n")
file(WRITE "${OUT_CPP}" "#include \"${SYMBOL}.hpp\"\nnamespace ${NS} {\nconst char ${SYMBOL}[] = {${body}'\\0'};\nconst std::size_t ${SYMBOL}_size = ${size};\n}\n")
