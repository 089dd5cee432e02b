# loadCurrentEntry for a typical store and a store holding a million-service document, beside
# RapidJSON's own parse of the same document as the floor.
zelto_bench(load_current_entry_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/load_current_entry.cpp
  LIBS zelto::model zelto_rapidjson)
