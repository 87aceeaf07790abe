# libsodium, which checks signatures: Debian's libsodium-dev through
# pkg-config; for Windows the static library of a MinGW build found under the
# find roots (SODIUM_MINGW_DIR, see mingw-w64-x86_64.cmake), linked
# statically so that no DLL ships. The target vantrel_sodium carries either.
add_library(vantrel_sodium INTERFACE)
if(WIN32)
    find_path(SODIUM_INCLUDE_DIR sodium.h PATH_SUFFIXES include)
    find_library(SODIUM_LIBRARY NAMES libsodium.a PATH_SUFFIXES lib)
    if(NOT SODIUM_INCLUDE_DIR OR NOT SODIUM_LIBRARY)
        message(FATAL_ERROR "No static libsodium for Windows: set SODIUM_MINGW_DIR to a MinGW "
            "build of it (include/sodium.h, lib/libsodium.a)")
    endif()
    target_include_directories(vantrel_sodium INTERFACE ${SODIUM_INCLUDE_DIR})
    target_link_libraries(vantrel_sodium INTERFACE ${SODIUM_LIBRARY})
    target_compile_definitions(vantrel_sodium INTERFACE SODIUM_STATIC)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium>=1.0.18)
    target_link_libraries(vantrel_sodium INTERFACE PkgConfig::SODIUM)
endif()
