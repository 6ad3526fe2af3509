# Installation as a Debian desktop program (cmake --install) and its package (cpack -G DEB): both programs, the
# command line's two media modules, their manual pages, the desktop entry, the icons, the AppStream metainfo and the bash completion of vistrel-cli.
include(GNUInstallDirs)

set(VISTREL_PACKAGE_CONTACT "Vistrel developers <maintainers@vistrel.invalid>" CACHE STRING
    "Who answers for the Debian package: \"Name <address>\"")
set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vistrel)

# Debian wants the package's changelog compressed and in its own format.
configure_file(${_packaging}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${VISTREL_GZIP} -9nkf changelog
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
    VERBATIM)
add_custom_target(vistrel_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)

install(TARGETS vistrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where vistrel-cli looks for them, relative to its own place (the root CMakeLists); dpkg-shlibdeps scans them too.
install(TARGETS vistrel-cli-thumbnails vistrel-cli-mp4 LIBRARY DESTINATION ${VISTREL_CLI_MEDIA_DIR})
install(FILES ${VISTREL_DOCS_DIR}/vistrel-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VISTREL_DOCS_DIR}/vistrel-cli.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME vistrel-cli)
install(FILES ${_packaging}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${_docdir})
if(VISTREL_GUI)
    install(TARGETS vistrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${VISTREL_DOCS_DIR}/vistrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${_packaging}/${VISTREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
    install(FILES ${_packaging}/${VISTREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
    install(DIRECTORY ${VISTREL_ICON_DIR} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vistrel)
set(CPACK_PACKAGE_VENDOR "The Vistrel developers")
set(CPACK_PACKAGE_CONTACT "${VISTREL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recover surveillance video from recorder disks")
# Lines of at most 80 columns, as Debian's description field wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Vistrel recovers surveillance video from disks written by video recorders\n"
    "that use the WFS recorder file system. It reads a disk, a partition or\n"
    "disk-image files from the first to the last byte, gathers the recorder's\n"
    "frames into fragments with their start and end times and keeps them in a\n"
    "resumable scan store. Found fragments can be played, exported one file each\n"
    "or merged into one file, as the raw stream or as MP4, and described in a\n"
    "recovery report. Sources are opened read-only.\n"
    ".\n"
    "The package holds the desktop program vistrel and the command-line tool\n"
    "vistrel-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(VISTREL_GUI)
    # The window's style sheets name a CJK font; Qt's own buttons are in Chinese with its translations.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qttranslations5-l10n")
endif()
include(CPack)
