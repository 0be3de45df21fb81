# Script mode: cpack, run on BUILD_DIR as `make package` runs it but with the update key taken
# away, refuses to build the .deb unless ALLOW_UNSIGNED_UPDATES=1 is in the environment, and
# then leaves no package behind.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ALLOW_UNSIGNED_UPDATES
                        ${CMAKE_CPACK_COMMAND} -G DEB --config "${BUILD_DIR}/CPackConfig.cmake"
                        -B "${WORK_DIR}" -D "CPACK_VIMEL_UPDATE_PUBLIC_KEY="
                WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " flat "${out}${err}")
file(GLOB_RECURSE debs "${WORK_DIR}/*.deb")
file(REMOVE_RECURSE "${WORK_DIR}")
if(result EQUAL 0)
  message(FATAL_ERROR "cpack built a package without an update key:\n${out}${err}")
endif()
if(NOT flat MATCHES "VIMEL_UPDATE_PUBLIC_KEY is not set: a package built without it could never update itself")
  message(FATAL_ERROR "cpack failed, but not with the missing-key message:\n${out}${err}")
endif()
if(debs)
  message(FATAL_ERROR "a refused package still left ${debs}")
endif()
