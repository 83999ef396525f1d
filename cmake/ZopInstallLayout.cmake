# Installed layout and run paths. Every installed binary finds our libraries
# from its own location ($ORIGIN), so an install works under any prefix
# (`cmake --install build --prefix DIR`) and can be moved as a whole.

# Libraries and modules that land in <libdir> find their siblings there.
set(CMAKE_INSTALL_RPATH "\$ORIGIN")

# Programs in <bindir>: the libraries relative to them.
file(RELATIVE_PATH ZOP_BIN_TO_LIB "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")

# The example atlas, and its frame document as seen from <libdir>, where the
# viewer library looks for it.
set(ZOP_INSTALL_ATLAS_PARENT "${CMAKE_INSTALL_DATADIR}/zop/examples")
file(RELATIVE_PATH ZOP_LIB_TO_ATLAS "${CMAKE_INSTALL_FULL_LIBDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/zop/examples/atlas/main.zop")

# The osgDB plug-in. Empty: decided when installing, so that `--prefix` and
# CPack (prefix /usr) are honoured: the system OSG plug-in folder when the
# prefix is /usr (osgDB searches it anyway), else <libdir>/osgPlugins-<OSG
# version>/ under the prefix (the viewer puts <libdir> first in osgDB's
# search list). A relative value is taken under the prefix.
set(ZOP_PLUGIN_INSTALL_DIR "" CACHE STRING
    "Folder for the osgDB plug-in (empty: <libdir>/${ZOP_OSG_PLUGIN_DIRNAME} under the prefix, the system OSG plug-in folder for prefix /usr)")
file(RELATIVE_PATH ZOP_SYSTEM_PLUGIN_SUBDIR "/usr" "${ZOP_OSG_LIBDIR}/${ZOP_OSG_PLUGIN_DIRNAME}")
set(ZOP_PREFIX_PLUGIN_SUBDIR "${CMAKE_INSTALL_LIBDIR}/${ZOP_OSG_PLUGIN_DIRNAME}")

# The plug-in's run path: <libdir> seen from each folder it may be installed
# to (the configure-time prefix stands for any: both sides move with it).
set(ZOP_PLUGIN_INSTALL_RPATH "")
if(ZOP_PLUGIN_INSTALL_DIR)
  set(plugin_dirs "${ZOP_PLUGIN_INSTALL_DIR}")
else()
  set(plugin_dirs "${ZOP_PREFIX_PLUGIN_SUBDIR}" "${ZOP_SYSTEM_PLUGIN_SUBDIR}")
endif()
foreach(dir IN LISTS plugin_dirs)
  if(IS_ABSOLUTE "${dir}")
    file(RELATIVE_PATH rel "${dir}" "${CMAKE_INSTALL_FULL_LIBDIR}")
  else()
    file(RELATIVE_PATH rel "/zop-prefix/${dir}" "/zop-prefix/${CMAKE_INSTALL_LIBDIR}")
  endif()
  string(REGEX REPLACE "/$" "" rel "${rel}")
  list(APPEND ZOP_PLUGIN_INSTALL_RPATH "\$ORIGIN/${rel}")
endforeach()
list(REMOVE_DUPLICATES ZOP_PLUGIN_INSTALL_RPATH)
unset(plugin_dirs)
unset(rel)

# Builds and installs an osgDB plug-in module: named as osgDB loads it
# (osgdb_<name>.so, no "lib"), in the build tree's plug-in folder, with the
# run paths above, installed to the plug-in folder decided when installing.
# Our modules export nothing of the libraries linked into them: osgDB reaches
# them through their registration. Exported copies of inline symbols (type
# information, vtables, statics of inline templates) would let libraries
# loaded with a module bind to it, or be pinned as "unique", and then
# unloading it would never remove its reader.
function(zop_osg_plugin target)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${target}
    LIBRARY_OUTPUT_DIRECTORY ${ZOP_PLUGIN_OUTPUT_DIR}
    BUILD_RPATH "$ORIGIN/.."
    INSTALL_RPATH "${ZOP_PLUGIN_INSTALL_RPATH}")
  # The folder is settled when installing: the install script sets
  # ZOP_PLUGIN_SUBDIR before the module is installed to it.
  if(ZOP_PLUGIN_INSTALL_DIR)
    set(destination "${ZOP_PLUGIN_INSTALL_DIR}")
    install(CODE "set(ZOP_PLUGIN_SUBDIR \"${ZOP_PLUGIN_INSTALL_DIR}\")")
  else()
    set(destination "\${ZOP_PLUGIN_SUBDIR}")
    install(CODE "
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        set(ZOP_PLUGIN_SUBDIR \"${ZOP_SYSTEM_PLUGIN_SUBDIR}\")
      else()
        set(ZOP_PLUGIN_SUBDIR \"${ZOP_PREFIX_PLUGIN_SUBDIR}\")
      endif()
    ")
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION "${destination}")
endfunction()
