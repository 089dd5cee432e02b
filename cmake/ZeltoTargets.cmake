# Warnings as errors apply to our own targets only; third-party headers come in as system headers.
function(zelto_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
  if(ZELTO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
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
