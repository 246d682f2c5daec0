# velmor_embed(NAME INPUT OUTPUT): OUTPUT, a C++ source made at build time (embed.cmake), carries
# INPUT inside the binary as `const unsigned char NAME[]` and `NAME_size`.
function(velmor_embed name input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    VERBATIM)
endfunction()
