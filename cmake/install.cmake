# SPDX-License-Identifier: MIT
# Install rules and packages: `cpack -G DEB` of a Linux build, with the dependencies that
# dpkg-shlibdeps finds in the programs, and `cpack -G ZIP` of the Windows build.
#
# Linux: the programs in bin, their man pages compressed as Debian wants them (gzip -9n, no
# name or time stamp, so that two builds give the same bytes), and in the doc directory the
# README with the documents it links to, the machine-readable copyright and the changelog.
# Windows: one folder holding the programs, README.txt and LICENSE.txt with CRLF line ends, and
# the documents.
include(GNUInstallDirs)
set(divbench_programs divbench divbench-summary divbench-clock divbench-run)
if(TARGET divbench-costs)
  list(APPEND divbench_programs divbench-costs)
endif()

set(DIVBENCH_PACKAGE_CONTACT "" CACHE STRING
    "The packager, as the Debian package's Maintainer: Name <address>")
if(DIVBENCH_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "${DIVBENCH_PACKAGE_CONTACT}")
else()
  set(CPACK_PACKAGE_CONTACT "divbench packager <packager@divbench.invalid>")  # cpack warns
endif()

set(divbench_man_pages)
foreach(program IN LISTS divbench_programs)
  configure_file(man/${program}.1.in ${PROJECT_BINARY_DIR}/man/${program}.1 @ONLY)
  list(APPEND divbench_man_pages ${PROJECT_BINARY_DIR}/man/${program}.1)
endforeach()

if(WIN32)
  install(TARGETS ${divbench_programs} RUNTIME DESTINATION .)
  foreach(text README.md:README.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" text ${text})
    list(GET text 0 from)
    list(GET text 1 to)
    file(READ ${PROJECT_SOURCE_DIR}/${from} content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${PROJECT_BINARY_DIR}/${to} "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
    install(FILES ${PROJECT_BINARY_DIR}/${to} DESTINATION .)
  endforeach()
  install(DIRECTORY docs DESTINATION .)  # where README.txt's links find them
else()
  install(TARGETS ${divbench_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
  set(compressed)
  foreach(plain ${PROJECT_BINARY_DIR}/changelog ${divbench_man_pages})
    add_custom_command(OUTPUT ${plain}.gz COMMAND gzip -9nkf ${plain} DEPENDS ${plain})
    list(APPEND compressed ${plain}.gz)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
  list(FILTER compressed INCLUDE REGEX "[.]1[.]gz$")
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The documents the README links to, where its links find them.
  install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME divbench)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time floating-point division in ticks of the processor's counter")
# One paragraph, wrapped under 80 columns as Debian's control files want it.
set(CPACK_PACKAGE_DESCRIPTION "divbench times 1024 x 1024 double-precision divisions of small
integers twice, storing each quotient once in single and once in double
precision, and prints the ticks of the processor's counter that each pass
takes. divbench-run runs builds in interleaved rounds on one pinned CPU and
gives a verdict on them, with the machine's state and each build's identity
recorded. divbench-summary summarises many runs and compares builds, with
intervals and tests that say whether a difference is real, and warns of
drift and outliers. divbench-clock measures how many core cycles one tick of
that counter is. divbench-costs measures what each division form of the
processor costs in core cycles, and sets the passes beside the divider.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTACT_SET "${DIVBENCH_PACKAGE_CONTACT}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_checks.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
