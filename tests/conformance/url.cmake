# The web-platform-tests URL data (../shared/testdata/url) against the URL parser. One ctest entry
# runs every case (each case is its own GoogleTest test), which keeps the sanitizer run short.
add_executable(url_conformance_test ${CMAKE_CURRENT_LIST_DIR}/url_conformance_test.cpp)
target_link_libraries(url_conformance_test PRIVATE shell_url ICU::uc nlohmann_json::nlohmann_json
                      GTest::gtest_main)
target_compile_options(url_conformance_test PRIVATE ${VIMEL_WARNINGS})
target_compile_definitions(url_conformance_test PRIVATE
  VIMEL_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata")
add_test(NAME url_conformance COMMAND url_conformance_test)
