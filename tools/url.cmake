# url-inspect: reads URLs (or JSON arrays of input and base) on standard input and prints how the
# URL parser reads them, one JSON object per line. Lands at <build>/tools/url-inspect.
add_executable(url-inspect ${CMAKE_CURRENT_LIST_DIR}/url_inspect.cpp)
target_link_libraries(url-inspect PRIVATE shell_url shell_urlpattern nlohmann_json::nlohmann_json)
target_compile_options(url-inspect PRIVATE ${VIMEL_WARNINGS})
set_target_properties(url-inspect PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
