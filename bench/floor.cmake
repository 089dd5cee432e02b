# render_floor: the same small card drawn with cairo, pango and libspng alone, at fixed
# positions; bench/compare measures zelto-widget's cold start against it.
if(TARGET PkgConfig::SPNG)
  add_executable(render_floor ${CMAKE_CURRENT_LIST_DIR}/floor/render_floor.cpp)
  target_link_libraries(render_floor PRIVATE PkgConfig::CAIRO PkgConfig::PANGO PkgConfig::SPNG)
  zelto_warnings(render_floor)
endif()

# start_floor: starts and maps cairo and pango, and does nothing else; the floor for `status`.
add_executable(start_floor ${CMAKE_CURRENT_LIST_DIR}/floor/start_floor.cpp)
target_link_libraries(start_floor PRIVATE PkgConfig::CAIRO PkgConfig::PANGO)
zelto_warnings(start_floor)

# timeline_floor: simdjson's DOM parser counting the services of a diagnostics document;
# bench/compare measures `zelto-widget timeline` over the same document against it. simdjson is
# needed for this floor only.
find_package(simdjson QUIET)
if(simdjson_FOUND)
  add_executable(timeline_floor ${CMAKE_CURRENT_LIST_DIR}/floor/timeline_floor.cpp)
  target_link_libraries(timeline_floor PRIVATE simdjson::simdjson)
  zelto_warnings(timeline_floor)
else()
  message(STATUS "simdjson not found: timeline_floor is not built (libsimdjson-dev)")
endif()
