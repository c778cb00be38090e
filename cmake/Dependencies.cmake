# Third-party libraries of the library target. Each module that needs one adds it here.
# RapidJSON (header only): the SAX reader under Tavrin::JSON.
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/reader.h REQUIRED)
target_include_directories(tavrin PRIVATE ${RAPIDJSON_INCLUDE_DIR})
# Perl-compatible patterns (Tavrin::Regex).
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(tavrin PUBLIC PkgConfig::PCRE2)
# cdb lexicon files (Tavrin::Locale::Utils).
find_library(TINYCDB_LIBRARY NAMES cdb REQUIRED)
find_path(TINYCDB_INCLUDE_DIR cdb.h REQUIRED)
target_include_directories(tavrin PUBLIC ${TINYCDB_INCLUDE_DIR})
target_link_libraries(tavrin PUBLIC ${TINYCDB_LIBRARY})
# Locale data (plural rules, number, list and date patterns, language names, directions): ICU.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
target_link_libraries(tavrin PUBLIC PkgConfig::ICU)
# XML output of the API mode (Tavrin::API).
find_library(PUGIXML_LIBRARY NAMES pugixml REQUIRED)
find_path(PUGIXML_INCLUDE_DIR pugixml.hpp REQUIRED)
target_include_directories(tavrin PRIVATE ${PUGIXML_INCLUDE_DIR})
target_link_libraries(tavrin PUBLIC ${PUGIXML_LIBRARY})
# RapidJSON 1.1's reader stack adds offsets to a null pointer before its first allocation (harmless,
# but the sanitizers' pointer-overflow check stops on it): that one check is off for its user.
set_source_files_properties(${CMAKE_SOURCE_DIR}/Tavrin/JSON/Decoder.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
# YAML data files of the cached data store (Tavrin::YAML): libyaml's event parser and emitter.
pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
target_link_libraries(tavrin PUBLIC PkgConfig::LIBYAML)
