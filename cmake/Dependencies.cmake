# Third-party libraries of the library target. Each module that needs one adds it here.
# RapidJSON (header only): the SAX reader under Tavrin::JSON.
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/reader.h REQUIRED)
target_include_directories(tavrin PRIVATE ${RAPIDJSON_INCLUDE_DIR})
