# Installation and the packages. The programs that ship are the targets named in
# TAMARIND_SHIPPED_PROGRAMS that this build makes; each has a manual page docs/man/<name>.1 on
# Linux. Adding a program to a package is adding its target's name here (and writing its page).
#
# On Linux the Debian package (cpack -G DEB from a Release build folder): the programs in
# /usr/bin, their manual pages, the copyright file and the changelog, the desktop entry with its
# launcher and the 32×32 icon, the systemd unit for unattended rigs with the maintainer script that
# makes its user, the dependencies from dpkg-shlibdeps, so they follow whatever the
# binaries really link. On Windows two downloads of the same files: tamarind-<version>-win64.zip (cpack -G ZIP),
# portable, and tamarind-<version>-win64.msi (the target tamarind_msi, made with wixl), which
# installs under Program Files with a Start-menu shortcut and an uninstall entry.
set(TAMARIND_SHIPPED_PROGRAMS tamarind tamarind-devsim tamarind-run)
set(TAMARIND_PROGRAMS_BUILT "")
foreach(program IN LISTS TAMARIND_SHIPPED_PROGRAMS)
  if(TARGET ${program})
    list(APPEND TAMARIND_PROGRAMS_BUILT ${program})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME tamarind)
set(CPACK_PACKAGE_VENDOR "The Tamarind authors")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(TAMARIND_PLATFORM STREQUAL "win32")
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsInstaller.cmake)
  return()
endif()

include(GNUInstallDirs)
set(TAMARIND_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tamarind)

# The manual pages carry the version; installed compressed, as Debian wants them, and without a
# time stamp in the gzip header, so that the same source gives the same package.
set(TAMARIND_MAN_PAGES "")
foreach(program IN LISTS TAMARIND_PROGRAMS_BUILT)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(page_source ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
  if(EXISTS ${page_source})
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    set(VERSION ${PROJECT_VERSION})
    configure_file(${page_source} ${page} @ONLY)
    add_custom_command(OUTPUT ${page}.gz
                       COMMAND gzip -9 -n -f -k ${page}
                       DEPENDS ${page}
                       COMMENT "Compressing the manual page ${program}.1")
    list(APPEND TAMARIND_MAN_PAGES ${page}.gz)
  endif()
endforeach()
add_custom_target(tamarind_man_pages ALL DEPENDS ${TAMARIND_MAN_PAGES})
install(FILES ${TAMARIND_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog
                           > ${PROJECT_BINARY_DIR}/changelog.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
                   COMMENT "Compressing the changelog")
add_custom_target(tamarind_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${TAMARIND_DOC_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/tamarind.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The desktop entry starts the program through this, in a folder of its own (~/Tamarind); the
# entry names it under /usr, where the package puts it.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/tamarind-desktop
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tamarind)
# The unit for unattended rigs, where Debian 12 keeps the units of its packages, and the
# maintainer script that makes the system user it runs as (adduser).
if(TARGET tamarind-run)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tamarind-run@.service
          DESTINATION /lib/systemd/system)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
endif()
set(TAMARIND_ICON ${PROJECT_SOURCE_DIR}/ui/tamarind.png)
if(EXISTS ${TAMARIND_ICON})
  install(FILES ${TAMARIND_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "Tamarind maintainers <maintainers@tamarind.invalid>")
# The synopsis, then the long description: each line becomes one of its lines, an empty one a
# paragraph break, as dpkg wants them: under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drive up to thirty serial ports in lockstep from a job file")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Tamarind sends each serial port (COM1 ... COM30) its lines from a job file,
all ports in step at a fixed interval, and records every answer with the
time and the step and pass counters in a receive log and in its window. It
repeats the job as often as asked, then empties the job file to say done.
Expectation lines in the job check the answers; a verdict file and, with
--exit-after-job, the exit status tell whether every check passed.

tamarind-devsim simulates modems and echo devices on pseudo-terminals, to try
Tamarind without serial hardware.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's Japanese captions are drawn in this font; without it they fall back to another.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic")
include(CPack)
