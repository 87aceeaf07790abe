# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads).
# Qt for MinGW: its folder in QT_MINGW_DIR (cache or environment), as
# scripts/windows.sh passes it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

if(NOT QT_MINGW_DIR AND DEFINED ENV{QT_MINGW_DIR})
    set(QT_MINGW_DIR $ENV{QT_MINGW_DIR})
endif()
# Compile checks run this file again in a fresh project: hand the folder on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QT_MINGW_DIR)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${QT_MINGW_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
