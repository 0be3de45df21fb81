# Script mode: builds the .deb of BUILD_DIR into the empty folder OUT with cpack, as
# `make package` does. Test builds carry no update key, so the package is allowed unsigned.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ALLOW_UNSIGNED_UPDATES=1
                        ${CMAKE_CPACK_COMMAND} -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
                WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB in ${BUILD_DIR} failed (${result})")
endif()
file(GLOB debs "${OUT}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} .deb files in ${OUT}: ${debs}")
endif()
