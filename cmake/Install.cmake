# What `cmake --install` puts in place, and the Debian package CPack makes of it.
include(GNUInstallDirs)

install(TARGETS pelisto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program looks for its worker in ../libexec/pelisto/ beside its own folder.
install(TARGETS pelisto-decode-worker RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/pelisto)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.tollbeck.pelisto.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.tollbeck.pelisto.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Debian's policy: every package holds its copyright file, plain text, in its documentation folder.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pelisto
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The icon theme's pictures are installed where they are drawn (shell/).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelisto)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR Tollbeck)
set(CPACK_PACKAGE_CONTACT "Tollbeck")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Finds duplicate files, similar photos and blurry photos")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The run-time libraries the two programs link, as dpkg-shlibdeps finds them: never a -dev package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The scripts of the interface languages: without them Korean, say, is drawn as boxes. The same
# list is in scripts/install-deps.sh.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-cjk")
include(CPack)
