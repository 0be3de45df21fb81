# vimel_check_extra_top_origins(ORIGINS <text>)
#
# Stops configuring unless every space-separated entry is a plain https origin written as its
# own serialization: lower-case ASCII host name, no default port, no path, no user info.
# Usable in script mode too (the tests call it with cmake -P).
function(vimel_check_extra_top_origins)
  cmake_parse_arguments(C "" "ORIGINS" "" ${ARGN})
  string(REGEX REPLACE " +" ";" entries "${C_ORIGINS}")
  foreach(origin IN LISTS entries)
    if(origin STREQUAL "")
      continue()
    endif()
    if(NOT origin MATCHES "^https://[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*(:[1-9][0-9]*)?$")
      message(FATAL_ERROR "VIMEL_EXTRA_TOP_ORIGINS: \"${origin}\" is not a plain https origin "
                          "(https://<lower-case host>[:port], nothing after it)")
    endif()
    if(origin MATCHES ":443$" OR (origin MATCHES ":([0-9]+)$" AND CMAKE_MATCH_1 GREATER 65535))
      message(FATAL_ERROR "VIMEL_EXTRA_TOP_ORIGINS: \"${origin}\": leave out the default port "
                          "and give ports up to 65535")
    endif()
  endforeach()
endfunction()
