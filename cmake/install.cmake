# What `cmake --install` gives: the library, its header, a CMake package and a pkg-config file.

include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/h264quarnel)
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A distribution packs the component "runtime" apart from "development", and on Windows "debug" too.
install(TARGETS h264quarnel EXPORT h264quarnel
    RUNTIME COMPONENT runtime
    LIBRARY COMPONENT runtime NAMELINK_COMPONENT development
    ARCHIVE COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/h264quarnel.h TYPE INCLUDE COMPONENT development)
if(WIN32)
    install(FILES ${PROJECT_BINARY_DIR}/h264quarnel.def ${PROJECT_BINARY_DIR}/h264quarnel.lib
        TYPE LIB COMPONENT development)
    install(FILES ${PROJECT_BINARY_DIR}/h264quarnel.dll.debug TYPE BIN COMPONENT debug)
endif()

install(EXPORT h264quarnel NAMESPACE h264quarnel:: FILE h264quarnelConfig.cmake DESTINATION ${package_dir}
    COMPONENT development)
write_basic_package_version_file(h264quarnelConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/h264quarnelConfigVersion.cmake DESTINATION ${package_dir} COMPONENT development)

# Paths start from the file's own folder, so that it stays true under any --prefix and when the tree is moved.
file(RELATIVE_PATH pkgconfig_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/h264quarnel.pc.in h264quarnel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/h264quarnel.pc DESTINATION ${pkgconfig_dir} COMPONENT development)
