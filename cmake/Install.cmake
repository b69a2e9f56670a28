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

# The manual page and the package's changelog, compressed as Debian's policy wants them: at the
# highest level, without a name or a time in the header, so that the same text gives the same bytes.
find_program(PEL_GZIP gzip REQUIRED)
set(pel_man ${CMAKE_CURRENT_BINARY_DIR}/packaging/pelisto.1.gz)
set(pel_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz)
foreach(pair "pelisto.1|${pel_man}" "changelog.Debian|${pel_changelog}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND ${PEL_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/${source} > ${target}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${source}
    COMMENT "Compressing ${source}")
endforeach()
add_custom_target(pel_packaging_docs ALL DEPENDS ${pel_man} ${pel_changelog})
install(FILES ${pel_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${pel_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pelisto
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The package is not uploaded to Debian: its first changelog entry closes no bug of an archive.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME pelisto PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelisto)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR Tollbeck)
set(CPACK_PACKAGE_CONTACT "Tollbeck <pelisto@tollbeck.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The Debian revision of the package, which packaging/changelog.Debian names too.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Finds duplicate files, similar photos and blurry photos")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pelisto finds byte-identical copies of files, visually similar photos and
blurry photos in the folders you pick. It shows them in groups with
thumbnails and photo metadata, picks the best photo of each group, marks the
others, and deletes what you confirm: to the Trash, or permanently on network
shares.")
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
