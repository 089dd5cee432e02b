# render_floor: the same small card drawn with cairo, pango and libspng alone, at fixed
# positions; bench/compare measures zelto-widget's cold start against it.
if(TARGET PkgConfig::SPNG)
  add_executable(render_floor ${CMAKE_CURRENT_LIST_DIR}/floor/render_floor.cpp)
  target_link_libraries(render_floor PRIVATE PkgConfig::CAIRO PkgConfig::PANGO PkgConfig::SPNG)
  zelto_warnings(render_floor)
endif()
