# The CMake package for consumers (find_package(zop CONFIG)) and the Debian
# package (cpack -G DEB).
include(CMakePackageConfigHelpers)

set(ZOP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zop)

install(EXPORT zopTargets NAMESPACE zop:: DESTINATION ${ZOP_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/zopConfig.cmake.in ${CMAKE_BINARY_DIR}/zopConfig.cmake
  INSTALL_DESTINATION ${ZOP_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR ZOP_INSTALL_ATLAS_PARENT)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zopConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zopConfig.cmake ${CMAKE_BINARY_DIR}/zopConfigVersion.cmake
  DESTINATION ${ZOP_INSTALL_CMAKEDIR})
if(ZOP_OSGEARTH STREQUAL "system")
  install(FILES cmake/ZopFindOsgEarth.cmake DESTINATION ${ZOP_INSTALL_CMAKEDIR})
endif()

# Debian package: everything installed, under /usr; the plug-in therefore in
# the system OSG plug-in folder. Dependencies come from dpkg-shlibdeps.
set(ZOP_PACKAGE_MAINTAINER "zop maintainers <maintainers@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME zop)
set(CPACK_PACKAGE_VENDOR "zop")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Desktop side of an interactive 3D atlas: tav, the osgDB configuration plug-in, libraries")
set(CPACK_PACKAGE_DESCRIPTION
    "The launcher tav with its viewer, the osgDB reader plug-in osgdb_zop for atlas frame configurations, the JavaScript script-engine driver osgdb_zop_scriptengine_javascript for style scripts, the shape filter, the zopcommon and jsonxx libraries with their headers and CMake package, and an example atlas.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Programs and shared libraries without their debugging information.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZOP_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/lib")
# The osgEarth stand-in loads PROJ and libcurl when first needed, out of
# dpkg-shlibdeps' sight.
if(ZOP_OSGEARTH STREQUAL "standin")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libproj25, libcurl4")
endif()
include(CPack)
