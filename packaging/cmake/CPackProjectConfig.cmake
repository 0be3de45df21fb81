# Read by cpack before it builds a package. A .deb is only made with a usable update signing key,
# or with ALLOW_UNSIGNED_UPDATES=1 in the environment, and with a changelog whose newest entry is
# the package's version, and never from a development build.
if(CPACK_GENERATOR STREQUAL "DEB")
  include(${CPACK_VIMEL_UPDATE_KEY_CHECK})
  vimel_check_package_not_development(CERTIFICATE "${CPACK_VIMEL_DEVELOPMENT_CERTIFICATE}")
  vimel_check_package_update_key(KEY "${CPACK_VIMEL_UPDATE_PUBLIC_KEY}"
                                 ALLOW "$ENV{ALLOW_UNSIGNED_UPDATES}")
  include(${CPACK_VIMEL_CHANGELOG_CHECK})
  vimel_check_changelog(FILE "${CPACK_VIMEL_CHANGELOG}" PACKAGE "${CPACK_PACKAGE_NAME}"
                        VERSION "${CPACK_PACKAGE_VERSION}")
endif()
