# vimel_check_outside_schemes(SCHEMES <text>)
#
# Stops configuring unless every space-separated entry is a scheme written as the URL parser
# gives it (a lower-case ASCII letter, then letters, digits, "+", "-" or "."), and none of the
# schemes the window shows itself, hands out anyway, or keeps to itself (the local pages' and
# the page API's). Usable in script mode too (the tests call it with cmake -P).
function(vimel_check_outside_schemes)
  cmake_parse_arguments(C "" "SCHEMES" "" ${ARGN})
  string(REGEX REPLACE " +" ";" entries "${C_SCHEMES}")
  set(own http https mailto tel sms about blob data file javascript ws wss filesystem vimel
      vimel-ipc)
  foreach(scheme IN LISTS entries)
    if(scheme STREQUAL "")
      continue()
    endif()
    if(NOT scheme MATCHES "^[a-z][a-z0-9+.-]*$")
      message(FATAL_ERROR "VIMEL_OUTSIDE_SCHEMES: \"${scheme}\" is not a scheme (a lower-case "
                          "letter, then letters, digits, +, - or ., with no \":\")")
    endif()
    list(FIND own "${scheme}" index)
    if(NOT index EQUAL -1)
      message(FATAL_ERROR "VIMEL_OUTSIDE_SCHEMES: \"${scheme}\" is one of the window's own "
                          "schemes or one it hands out anyway")
    endif()
  endforeach()
endfunction()
