# Writes OUTPUT, a C++ source defining `const unsigned char NAME[]` and `NAME_size` with the
# bytes of INPUT (from byte OFFSET on, where given), so the program carries the file and reads
# nothing at run time.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=symbol [-DOFFSET=bytes] -P embed.cmake
if(NOT DEFINED OFFSET)
  set(OFFSET 0)
endif()
file(READ "${INPUT}" hex OFFSET ${OFFSET} HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 row)  # CMake's expressions have no {16}
string(REGEX REPLACE "(${row})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}"
  "// Made from ${INPUT} by embed.cmake; do not edit.\n"
  "#include <cstddef>\n"
  "extern const unsigned char ${NAME}[] = {\n  ${bytes}\n};\n"
  "extern const std::size_t ${NAME}_size = ${size};\n")
