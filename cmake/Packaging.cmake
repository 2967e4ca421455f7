# Installing the program and building its Debian package.
#
#   cmake --install BUILD [--prefix DIR]   bin/tovrin-vyre, the desktop entry (which also
#                                          claims the tovrinvyre: links), hicolor icons
#   cpack --config BUILD/CPackConfig.cmake  tovrin-vyre_<version>_<arch>.deb
#
# The icons are rendered at build time from the page's favicon.svg, the one drawing of
# the product mark.
include(GNUInstallDirs)

set(TV_PROGRAM tovrin-vyre)
set(TV_APP_ID com.tovrin.vyre)
set(TV_PRODUCT_NAME "Tovrin Vyre")
set(TV_LINK_SCHEME tovrinvyre)
set(TV_PACKAGE_MAINTAINER "Tovrin Vyre maintainers <maintainers@tovrin.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

if(NOT TARGET ${TV_PROGRAM})
  message(STATUS "Packaging: no ${TV_PROGRAM} target in this build, nothing to install")
  return()
endif()

set(tv_pkg_dir ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS ${TV_PROGRAM} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/desktop-entry.in
               ${tv_pkg_dir}/${TV_APP_ID}.desktop @ONLY)
install(FILES ${tv_pkg_dir}/${TV_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

add_executable(tv-render-icon ${CMAKE_CURRENT_LIST_DIR}/packaging/render_icon.cpp)
target_link_libraries(tv-render-icon PRIVATE PkgConfig::GTK)

set(tv_mark ${PROJECT_SOURCE_DIR}/web/public/favicon.svg)
set(tv_icons)
foreach(size 32 128 256)
  set(png ${tv_pkg_dir}/icons/${size}x${size}/${TV_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tv_pkg_dir}/icons/${size}x${size}
    COMMAND tv-render-icon ${tv_mark} ${size} ${png}
    DEPENDS tv-render-icon ${tv_mark}
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  list(APPEND tv_icons ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(tv_icons ALL DEPENDS ${tv_icons})

# The Debian package: everything above, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TV_PROGRAM})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tovrin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TV_PRODUCT_NAME} desktop messenger")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# Shared libraries come from dpkg-shlibdeps; GIO loads TLS support (glib-networking) as a
# module, which no linker reference shows. pkexec installs updates, xdg-open opens links.
# The page carries its own Latin, Cyrillic and Greek fonts; emoji in messages and the Japanese
# interface need the system's emoji and CJK fonts, which no linker reference shows either.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "glib-networking, fonts-noto-color-emoji, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, xdg-utils")
include(CPack)

# Builds the package and the install tree from this build and checks what they hold.
add_test(NAME tv_package
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DWORK_DIR=${tv_pkg_dir}/test
                 -DPROGRAM=${TV_PROGRAM} -DAPP_ID=${TV_APP_ID} -DVERSION=${PROJECT_VERSION}
                 -P ${CMAKE_CURRENT_LIST_DIR}/packaging/CheckPackage.cmake)
set_tests_properties(tv_package PROPERTIES TIMEOUT 900 LABELS packaging RUN_SERIAL TRUE)
