# Finds an installed osgEarth 2.7 (headers and the libraries osgEarth,
# osgEarthFeatures, osgEarthSymbology) and defines the imported targets
# osgEarth::osgEarth, osgEarth::osgEarthFeatures, osgEarth::osgEarthSymbology.
# Used by the build with ZOP_OSGEARTH=system and by the installed zopConfig.cmake.
#
# Hint: ZOP_OSGEARTH_ROOT, the prefix osgEarth was installed to (it holds
# include/osgEarth/ and lib/); without it the default prefixes are searched.

set(ZOP_OSGEARTH_ROOT "${ZOP_OSGEARTH_ROOT}" CACHE PATH "Prefix of the installed osgEarth 2.7")

if(NOT TARGET osgEarth::osgEarth)
  set(_zop_oe_hints)
  if(ZOP_OSGEARTH_ROOT)
    set(_zop_oe_hints HINTS "${ZOP_OSGEARTH_ROOT}")
  endif()

  find_path(ZOP_OSGEARTH_INCLUDE_DIR osgEarth/Version ${_zop_oe_hints} PATH_SUFFIXES include)
  set(_zop_oe_missing)
  if(NOT ZOP_OSGEARTH_INCLUDE_DIR)
    list(APPEND _zop_oe_missing "the headers (include/osgEarth/Version)")
  endif()
  foreach(_zop_oe_lib osgEarth osgEarthFeatures osgEarthSymbology)
    find_library(ZOP_${_zop_oe_lib}_LIBRARY ${_zop_oe_lib} ${_zop_oe_hints} PATH_SUFFIXES lib lib64)
    if(NOT ZOP_${_zop_oe_lib}_LIBRARY)
      list(APPEND _zop_oe_missing "the library ${_zop_oe_lib}")
    endif()
  endforeach()
  if(_zop_oe_missing)
    list(JOIN _zop_oe_missing ", " _zop_oe_missing)
    message(FATAL_ERROR
      "osgEarth 2.7 was asked for (ZOP_OSGEARTH=system) but not found: missing ${_zop_oe_missing}. "
      "Set ZOP_OSGEARTH_ROOT to the prefix osgEarth 2.7 was installed to, "
      "or build with the stand-in (ZOP_OSGEARTH=standin).")
  endif()

  # The version the headers declare must be 2.7.
  file(STRINGS "${ZOP_OSGEARTH_INCLUDE_DIR}/osgEarth/Version" _zop_oe_version_lines
       REGEX "#define OSGEARTH_(MAJOR|MINOR)_VERSION")
  string(REGEX MATCH "MAJOR_VERSION[ \t]+([0-9]+)" _ "${_zop_oe_version_lines}")
  set(_zop_oe_major "${CMAKE_MATCH_1}")
  string(REGEX MATCH "MINOR_VERSION[ \t]+([0-9]+)" _ "${_zop_oe_version_lines}")
  set(_zop_oe_minor "${CMAKE_MATCH_1}")
  if(NOT "${_zop_oe_major}.${_zop_oe_minor}" STREQUAL "2.7")
    message(FATAL_ERROR
      "The osgEarth in ${ZOP_OSGEARTH_INCLUDE_DIR} is version '${_zop_oe_major}.${_zop_oe_minor}', not 2.7. "
      "Set ZOP_OSGEARTH_ROOT to an osgEarth 2.7 install.")
  endif()

  foreach(_zop_oe_lib osgEarth osgEarthFeatures osgEarthSymbology)
    add_library(osgEarth::${_zop_oe_lib} SHARED IMPORTED)
    set_target_properties(osgEarth::${_zop_oe_lib} PROPERTIES
      IMPORTED_LOCATION "${ZOP_${_zop_oe_lib}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${ZOP_OSGEARTH_INCLUDE_DIR}")
  endforeach()
  set_property(TARGET osgEarth::osgEarthSymbology APPEND PROPERTY INTERFACE_LINK_LIBRARIES osgEarth::osgEarth)
  set_property(TARGET osgEarth::osgEarthFeatures APPEND PROPERTY INTERFACE_LINK_LIBRARIES
               osgEarth::osgEarthSymbology osgEarth::osgEarth)
  message(STATUS "osgEarth 2.7: ${ZOP_OSGEARTH_INCLUDE_DIR}, ${ZOP_osgEarth_LIBRARY}")
endif()
