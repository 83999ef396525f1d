# Cross build for Windows x86-64 with Debian's mingw-w64 tool chain
# (packages g++-mingw-w64-x86-64 and binutils-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZOP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZOP_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${ZOP_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${ZOP_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${ZOP_MINGW_PREFIX}-dlltool)

# Libraries and headers come from the target's root only; tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZOP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
