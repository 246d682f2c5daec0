# Warnings on, and errors where VELMOR_WERROR is set: the presets set it, a plain build with
# another compiler need not stop at a warning that compiler adds.
option(VELMOR_WERROR "Treat warnings as errors" OFF)

# -Wno-restrict: g++ 12 reports false overlaps inside std::string's own operator+ at -O3.
function(velmor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion
                                           -Wno-missing-field-initializers
                                           $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  if(VELMOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
