# RapidJSON is the floor of this benchmark only; nothing else looks for it.
find_package(RapidJSON REQUIRED)
if(NOT TARGET zelto_rapidjson)
  add_library(zelto_rapidjson INTERFACE)
  target_include_directories(zelto_rapidjson SYSTEM INTERFACE ${RapidJSON_INCLUDE_DIRS}
                             ${RAPIDJSON_INCLUDE_DIRS})
endif()
# loadCurrentEntry for a typical store and a store holding a million-service document, beside
# RapidJSON's own parse of the same document as the floor.
zelto_bench(load_current_entry_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/load_current_entry.cpp
  LIBS zelto::model zelto_rapidjson)
