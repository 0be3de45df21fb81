# Whether a package may be built with the update signing key it was configured with. The
# program refuses every installer it cannot verify, so a package without a usable key could
# never update itself; building one takes ALLOW_UNSIGNED_UPDATES=1, given on purpose.
#
# vimel_check_package_update_key(KEY key ALLOW allow) stops with a message, or returns.
#
# A development build (VIMEL_DEVELOPMENT_CERTIFICATE) trusts a certificate compiled into it for
# its panel host and admits the panel's own port: it is for the developer's machine and is never
# packaged. vimel_check_package_not_development(CERTIFICATE file) stops when one is set.

function(vimel_check_package_update_key)
  cmake_parse_arguments(K "" "KEY;ALLOW" "" ${ARGN})
  # The program trims white space around the key line; so does this check.
  string(STRIP "${K_KEY}" key)
  if(key STREQUAL "")
    if(K_ALLOW STREQUAL "1")
      message(WARNING "packaging without VIMEL_UPDATE_PUBLIC_KEY (ALLOW_UNSIGNED_UPDATES=1): "
                      "the package's program refuses every update")
      return()
    endif()
    message(FATAL_ERROR
      "VIMEL_UPDATE_PUBLIC_KEY is not set: a package built without it could never update "
      "itself (the program refuses every installer with \"update signing key not configured\"). "
      "Configure the build with -DVIMEL_UPDATE_PUBLIC_KEY=RW... (see README, \"Publishing an "
      "update\"), or give ALLOW_UNSIGNED_UPDATES=1 to build such a package on purpose.")
  endif()
  # A public key line is 56 characters of base64 for 42 bytes that begin with "Ed": "RW", then
  # one of Q R S T. Anything else is read as no key by the program.
  string(LENGTH "${key}" length)
  if(NOT length EQUAL 56 OR NOT key MATCHES "^RW[QRST][A-Za-z0-9+/]*$")
    message(FATAL_ERROR
      "VIMEL_UPDATE_PUBLIC_KEY \"${key}\" is not a public key line (the second line of the "
      ".pub file, 56 characters beginning with RW): the package's program would refuse every "
      "installer with \"update signing key not configured\".")
  endif()
endfunction()

function(vimel_check_package_not_development)
  cmake_parse_arguments(D "" "CERTIFICATE" "" ${ARGN})
  string(STRIP "${D_CERTIFICATE}" certificate)
  if(NOT certificate STREQUAL "")
    message(FATAL_ERROR
      "VIMEL_DEVELOPMENT_CERTIFICATE is set (${certificate}): this is a development build, whose "
      "window trusts that certificate for the panel host; it is not packaged. Configure the "
      "package's build folder without it.")
  endif()
endfunction()

# Script mode, `cmake -DBUILD_DIR=<folder> -P UpdateKeyCheck.cmake`: the same check on the key a
# build folder is configured with (and the refusal of a development build), so that `make
# package` can stop before it builds.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED BUILD_DIR)
  load_cache("${BUILD_DIR}" READ_WITH_PREFIX "configured_" VIMEL_UPDATE_PUBLIC_KEY
             VIMEL_DEVELOPMENT_CERTIFICATE)
  vimel_check_package_not_development(CERTIFICATE "${configured_VIMEL_DEVELOPMENT_CERTIFICATE}")
  vimel_check_package_update_key(KEY "${configured_VIMEL_UPDATE_PUBLIC_KEY}"
                                 ALLOW "$ENV{ALLOW_UNSIGNED_UPDATES}")
endif()
