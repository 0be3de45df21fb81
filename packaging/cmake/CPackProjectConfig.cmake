# Read by cpack before it builds a package. A .deb is only made with a usable update signing key,
# or with ALLOW_UNSIGNED_UPDATES=1 in the environment.
if(CPACK_GENERATOR STREQUAL "DEB")
  include(${CPACK_VIMEL_UPDATE_KEY_CHECK})
  vimel_check_package_update_key(KEY "${CPACK_VIMEL_UPDATE_PUBLIC_KEY}"
                                 ALLOW "$ENV{ALLOW_UNSIGNED_UPDATES}")
endif()
