# Run by cpack before it makes the package: refuses a build configured for another
# prefix than the package's, whose programs would look for their English catalogue
# where the package puts nothing.
if(NOT CPACK_TRELVIK_BUILT_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR "the build is configured for ${CPACK_TRELVIK_BUILT_PREFIX}, the package installs to "
                      "${CPACK_PACKAGING_INSTALL_PREFIX}: configure with -DCMAKE_INSTALL_PREFIX="
                      "${CPACK_PACKAGING_INSTALL_PREFIX} (the release preset does)")
endif()
