zelto_bench(card_bench SOURCES card_bench.cpp LIBS zelto::app PkgConfig::CAIRO)
