# vimel_check_panel_url(URL <url> DOMAIN <domain>)
#
# Stops configuring with FATAL_ERROR when the panel domain is not a plain lower-case host name,
# or when a remote panel URL (one that begins with "http") would load a page from a host that is
# neither the panel domain nor one of its subdomains. A URL that does not begin with "http"
# shows the local page and is not checked.
#
# The check reads the host the way a WHATWG URL parser does for http and https (slashes and
# backslashes after the scheme, user info up to the last "@", port after ":"), and refuses
# whatever it cannot read plainly (white space or control characters, percent-encoding,
# non-ASCII or IP-address hosts), so that the host it accepts is the host the program loads.
# Usable in script mode too (the tests call it with cmake -P).
function(vimel_check_panel_url)
  cmake_parse_arguments(C "" "URL;DOMAIN" "" ${ARGN})
  set(url "${C_URL}")
  set(domain "${C_DOMAIN}")

  if(NOT domain MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
    message(FATAL_ERROR "VIMEL_PANEL_DOMAIN \"${domain}\" is not a lower-case host name "
                        "(labels of a-z, 0-9 and inner hyphens, separated by dots)")
  endif()

  string(SUBSTRING "${url}" 0 4 prefix)
  if(NOT prefix STREQUAL "http")
    return()  # the local page; the text is not used
  endif()

  set(what "VIMEL_PANEL_URL \"${url}\"")
  string(HEX "${url}" hex)
  string(REGEX MATCHALL "[0-9a-f][0-9a-f]" bytes "${hex}")
  foreach(byte IN LISTS bytes)
    if(byte STRLESS_EQUAL "20" OR byte STREQUAL "7f")
      message(FATAL_ERROR "${what} contains white space or a control character")
    endif()
  endforeach()

  if(NOT url MATCHES "^https?:")
    message(FATAL_ERROR "${what} begins with \"http\" but is not an http: or https: address")
  endif()
  string(REGEX REPLACE "^https?:[/\\\\]*" "" rest "${url}")
  string(REGEX REPLACE "[/\\\\?#].*$" "" authority "${rest}")
  string(FIND "${authority}" "@" at REVERSE)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${authority}" ${at} -1 authority)
  endif()
  string(REGEX REPLACE ":.*$" "" host "${authority}")

  if(host STREQUAL "")
    message(FATAL_ERROR "${what} has no host")
  endif()
  if(NOT host MATCHES "^[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "${what}: write the host \"${host}\" as a plain ASCII domain name "
                        "(no percent-encoding, IP literal or non-ASCII characters)")
  endif()
  string(TOLOWER "${host}" host)

  string(LENGTH "${host}" host_length)
  string(LENGTH ".${domain}" suffix_length)
  set(within FALSE)
  if(host STREQUAL domain)
    set(within TRUE)
  elseif(host_length GREATER suffix_length)
    math(EXPR start "${host_length} - ${suffix_length}")
    string(SUBSTRING "${host}" ${start} -1 suffix)
    if(suffix STREQUAL ".${domain}")
      set(within TRUE)
    endif()
  endif()
  if(NOT within)
    message(FATAL_ERROR "${what}: host \"${host}\" is neither the panel domain \"${domain}\" "
                        "nor one of its subdomains; set VIMEL_PANEL_DOMAIN to the panel's domain "
                        "or use a panel URL on that domain")
  endif()
endfunction()
