zelto_bench(render_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp ${PROJECT_SOURCE_DIR}/tests/support/CardTree.cpp
  LIBS zelto::render PkgConfig::CAIRO)
target_include_directories(render_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
