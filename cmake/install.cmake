# What `cmake --install` gives: the library, its header, a CMake package and a pkg-config file.

include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/h264quarnel)
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS h264quarnel EXPORT h264quarnel INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/h264quarnel.h TYPE INCLUDE)

install(EXPORT h264quarnel NAMESPACE h264quarnel:: FILE h264quarnelConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(h264quarnelConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/h264quarnelConfigVersion.cmake DESTINATION ${package_dir})

# Paths start from the file's own folder, so that it stays true under any --prefix and when the tree is moved.
file(RELATIVE_PATH pkgconfig_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/h264quarnel.pc.in h264quarnel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/h264quarnel.pc DESTINATION ${pkgconfig_dir})
