# What `cmake --install` puts under the prefix, for games built outside this tree:
#   lib/libtolvanex.so.<major>.<minor>     the library, with its soname and the development link
#   include/Tolvanex/*.h                   the public headers, and Tolvanex/Tolvanex.h including them all
#   include/Tolvanex/platform/SDL3*/       the platform layer's SDL3 headers, in a folder of their own
#                                          so that they never shadow a real SDL3 installation
#   lib/cmake/Tolvanex/                    find_package(Tolvanex) giving the target Tolvanex::tolvanex
#   lib/pkgconfig/tolvanex.pc              pkg-config --cflags --libs tolvanex
#   share/doc/tolvanex/examples/first_game/ the README's first game: its sources, its map files and a
#                                          CMakeLists.txt that builds it with find_package(Tolvanex)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TVZ_INSTALL_INCLUDE ${CMAKE_INSTALL_INCLUDEDIR}/Tolvanex)
set(TVZ_INSTALL_CMAKE ${CMAKE_INSTALL_LIBDIR}/cmake/Tolvanex)

install(TARGETS tolvanex
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)

file(GLOB tvz_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
list(SORT tvz_public_headers)
set(tvz_umbrella_text "// Every public header of the kit: #include <Tolvanex/Tolvanex.h>\n#pragma once\n")
foreach(header IN LISTS tvz_public_headers)
    get_filename_component(name ${header} NAME)
    string(APPEND tvz_umbrella_text "#include \"${name}\"\n")
endforeach()
# Kept in a Tolvanex/ folder of its own, so that the examples built in this tree include it the way a
# game includes the installed one.
set(TVZ_UMBRELLA_INCLUDE ${PROJECT_BINARY_DIR}/generated/include)
set(tvz_umbrella ${TVZ_UMBRELLA_INCLUDE}/Tolvanex/Tolvanex.h)
file(WRITE ${tvz_umbrella}.tmp "${tvz_umbrella_text}")
file(COPY_FILE ${tvz_umbrella}.tmp ${tvz_umbrella} ONLY_IF_DIFFERENT)
install(FILES ${tvz_public_headers} ${tvz_umbrella} DESTINATION ${TVZ_INSTALL_INCLUDE} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/SDL3 ${PROJECT_SOURCE_DIR}/platform/include/SDL3_net
    DESTINATION ${TVZ_INSTALL_INCLUDE}/platform COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/platform/include/PlatformExtras.h
    DESTINATION ${TVZ_INSTALL_INCLUDE}/platform COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TolvanexConfig.cmake.in
    ${PROJECT_BINARY_DIR}/generated/TolvanexConfig.cmake
    INSTALL_DESTINATION ${TVZ_INSTALL_CMAKE}
    PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/generated/TolvanexConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/generated/TolvanexConfig.cmake
    ${PROJECT_BINARY_DIR}/generated/TolvanexConfigVersion.cmake
    DESTINATION ${TVZ_INSTALL_CMAKE} COMPONENT development)

# The prefix is found from where the .pc file lies, so that `cmake --install --prefix` anywhere works.
file(RELATIVE_PATH tvz_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" tvz_pc_to_prefix "${tvz_pc_to_prefix}")
set(TVZ_PC_PREFIX "\${pcfiledir}/${tvz_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tolvanex.pc.in ${PROJECT_BINARY_DIR}/generated/tolvanex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/generated/tolvanex.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The first game, with the standalone CMakeLists.txt that a user of the installed package starts from.
set(tvz_first_game ${PROJECT_SOURCE_DIR}/examples/first_game)
install(FILES ${tvz_first_game}/CMakeLists.txt ${tvz_first_game}/first_game.cpp ${tvz_first_game}/art.h
    ${tvz_first_game}/art.cpp
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvanex/examples/first_game COMPONENT development)
install(FILES ${tvz_first_game}/data/meadow.tmx ${tvz_first_game}/data/meadow.tsx
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvanex/examples/first_game/data COMPONENT development)
