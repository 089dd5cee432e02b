# Warnings as errors apply to our own targets only; third-party headers come in as system headers.
function(zelto_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
  if(ZELTO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 at -O3 takes some string concatenations for overlapping copies (a known false
    # positive); such a warning is shown, and mended, but does not stop the build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=restrict)
    endif()
  endif()
endfunction()

# zelto_library(NAME ALIAS SOURCES ... ) : one static library per layer, includes rooted at src/.
function(zelto_library name alias)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(${alias} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  zelto_warnings(${name})
endfunction()
