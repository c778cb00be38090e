# Third-party libraries of the library target. Each module that needs one adds it here.
# Perl-compatible patterns (Tavrin::Regex).
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(tavrin PUBLIC PkgConfig::PCRE2)
# cdb lexicon files (Tavrin::Locale::Utils).
find_library(TINYCDB_LIBRARY NAMES cdb REQUIRED)
find_path(TINYCDB_INCLUDE_DIR cdb.h REQUIRED)
target_include_directories(tavrin PUBLIC ${TINYCDB_INCLUDE_DIR})
target_link_libraries(tavrin PUBLIC ${TINYCDB_LIBRARY})
