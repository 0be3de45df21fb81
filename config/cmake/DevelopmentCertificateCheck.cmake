# vimel_check_development_certificate(CERTIFICATE <file> URL <panel url>
#                                     UPDATE_PUBLIC_KEY <key> TEXT_VARIABLE <out-var>)
#
# VIMEL_DEVELOPMENT_CERTIFICATE: the certificate of a panel server on the developer's own
# machine, which the window of a development build trusts for the panel host alone. Stops
# configuring unless the build can only ever be that: no update signing key (a build that trusts
# a developer's certificate must never install an update), a panel on https://localhost (or a
# name under .localhost, which always means this machine), and a file that holds one PEM
# certificate and no private key (whatever the file holds is compiled into the program).
# Sets <out-var> to the file's text, empty when no certificate is given.
# Usable in script mode too (the tests call it with cmake -P).
function(vimel_check_development_certificate)
  cmake_parse_arguments(C "" "CERTIFICATE;URL;UPDATE_PUBLIC_KEY;TEXT_VARIABLE" "" ${ARGN})
  set(${C_TEXT_VARIABLE} "" PARENT_SCOPE)
  set(file "${C_CERTIFICATE}")
  set(url "${C_URL}")
  set(key "${C_UPDATE_PUBLIC_KEY}")
  if(file STREQUAL "")
    return()
  endif()
  set(what "VIMEL_DEVELOPMENT_CERTIFICATE")

  if(NOT key STREQUAL "")
    message(FATAL_ERROR "${what} cannot be combined with VIMEL_UPDATE_PUBLIC_KEY: a development "
                        "build trusts a certificate of the developer's own machine and must "
                        "never install an update. Configure the development build in a build "
                        "folder of its own, without the key.")
  endif()

  # The panel URL has passed the panel URL check: what follows the scheme up to the first slash,
  # backslash, "?" or "#" is its authority, plain ASCII.
  set(host "")
  if(url MATCHES "^https:")
    string(REGEX REPLACE "^https:[/\\\\]*" "" rest "${url}")
    string(REGEX REPLACE "[/\\\\?#].*$" "" authority "${rest}")
    string(REGEX REPLACE "^.*@" "" authority "${authority}")
    string(REGEX REPLACE ":.*$" "" host "${authority}")
    string(TOLOWER "${host}" host)
  endif()
  if(NOT (host STREQUAL "localhost" OR host MATCHES "^[a-z0-9.-]+\\.localhost$"))
    message(FATAL_ERROR "${what} is trusted for a panel on this machine only: VIMEL_PANEL_URL "
                        "must be an https address on localhost (or on a name ending in "
                        ".localhost), not \"${url}\"")
  endif()

  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "${what} \"${file}\" is not a file")
  endif()
  file(SIZE "${file}" size)
  if(size GREATER 65536)
    message(FATAL_ERROR "${what} \"${file}\" is ${size} bytes; a PEM certificate is a few "
                        "kilobytes")
  endif()
  file(READ "${file}" text)
  if(text MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "${what} \"${file}\" holds a private key: give the server's certificate "
                        "alone (the key stays with the server and is never compiled in)")
  endif()
  string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----" begins "${text}")
  string(REGEX MATCHALL "-----END CERTIFICATE-----" ends "${text}")
  list(LENGTH begins begin_count)
  list(LENGTH ends end_count)
  if(NOT begin_count EQUAL 1 OR NOT end_count EQUAL 1)
    message(FATAL_ERROR "${what} \"${file}\" must hold exactly one PEM certificate "
                        "(-----BEGIN CERTIFICATE----- ... -----END CERTIFICATE-----)")
  endif()
  set(${C_TEXT_VARIABLE} "${text}" PARENT_SCOPE)
endfunction()
