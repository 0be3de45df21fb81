# The package's changelog (packaging/changelog, Debian's format) must open with an entry for the
# package being built, so that the installed changelog and the package agree.
#
# vimel_check_changelog(FILE path PACKAGE name VERSION version) stops with a message, or returns.

function(vimel_check_changelog)
  cmake_parse_arguments(C "" "FILE;PACKAGE;VERSION" "" ${ARGN})
  file(READ "${C_FILE}" text LIMIT 400)
  string(REGEX MATCH "^[^\n]*" first "${text}")
  if(NOT first MATCHES "^([a-z0-9][a-z0-9+.-]+) \\(([^ ()]+)\\) [a-z0-9-]+(;| ).*urgency=")
    message(FATAL_ERROR "${C_FILE}: the first line \"${first}\" is not the heading of a "
                        "changelog entry (<package> (<version>) <distribution>; urgency=<urgency>)")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL C_PACKAGE OR NOT CMAKE_MATCH_2 STREQUAL C_VERSION)
    message(FATAL_ERROR "${C_FILE}: the newest entry is for ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}, "
                        "the package is ${C_PACKAGE} ${C_VERSION}: add an entry for this version "
                        "at the top")
  endif()
endfunction()
