# The picture as pixels in the program: resources/picture1.pam (made beside picture1.gif by
# resources/make-images.sh) becomes a C++ source defining velmor::kPicture1 (platform/picture.h),
# so that no saver decodes an image at run time.
#
# Included, it offers velmor_picture_source(VAR): the command that makes that source in the
# current build folder, once a folder, and its path in VAR. Run as a script it is that command:
#   cmake -DINPUT=picture1.pam -DOUTPUT=picture1.cpp -P picture.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  # A PAM file: a few lines of text naming the size and the kind of pixels, then the pixels,
  # top-down, one byte a channel. Only what the picture is made as is taken.
  file(READ "${INPUT}" head LIMIT 256)
  string(FIND "${head}" "ENDHDR\n" end)
  if(NOT head MATCHES "^P7\n" OR end LESS 0)
    message(FATAL_ERROR "${INPUT} is no PAM file")
  endif()
  string(SUBSTRING "${head}" 0 ${end} header)
  foreach(field WIDTH HEIGHT DEPTH MAXVAL TUPLTYPE)
    if(NOT header MATCHES "\n${field} ([^\n]+)")
      message(FATAL_ERROR "${INPUT} names no ${field}")
    endif()
    set(${field} "${CMAKE_MATCH_1}")
  endforeach()
  if(NOT (DEPTH EQUAL 4 AND MAXVAL EQUAL 255 AND TUPLTYPE STREQUAL "RGB_ALPHA"))
    message(FATAL_ERROR "${INPUT} is not 8-bit RGBA (${DEPTH} ${MAXVAL} ${TUPLTYPE})")
  endif()
  math(EXPR OFFSET "${end} + 7")
  file(SIZE "${INPUT}" size)
  math(EXPR expected "${OFFSET} + ${WIDTH} * ${HEIGHT} * 4")
  if(NOT size EQUAL expected)
    message(FATAL_ERROR "${INPUT} is ${size} bytes long, not ${expected}")
  endif()
  set(NAME kPicture1Pixels)
  include(${CMAKE_CURRENT_LIST_DIR}/embed.cmake)
  file(APPEND "${OUTPUT}"
    "\n"
    "#include \"platform/picture.h\"\n"
    "\n"
    "namespace velmor {\n"
    "extern const EmbeddedPicture kPicture1 = {${WIDTH}, ${HEIGHT}, kPicture1Pixels};\n"
    "}  // namespace velmor\n")
  return()
endif()

function(velmor_picture_source var)
  set(input ${PROJECT_SOURCE_DIR}/resources/picture1.pam)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/picture1.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    DEPENDS ${input} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed.cmake
    VERBATIM)
  set(${var} ${output} PARENT_SCOPE)
endfunction()
