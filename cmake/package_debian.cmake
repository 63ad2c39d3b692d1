# The Debian package, made by cpack from what the install puts in place:
# the program, the manual page, the copyright, the changelog, the sample
# event file and a lintian override of its own.
include(GNUInstallDirs)
# Folders made by the install are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The manual page and the changelog go in compressed, without timestamps.
add_custom_command(OUTPUT dayturn.1.gz changelog.gz
  COMMAND gzip -9n -c ${DAYTURN_MANUALS}/dayturn.1 > dayturn.1.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/doc/changelog > changelog.gz
  DEPENDS ${DAYTURN_MANUALS}/dayturn.1 ${PROJECT_SOURCE_DIR}/doc/changelog)
add_custom_target(dayturn_docs ALL DEPENDS dayturn.1.gz changelog.gz)
add_dependencies(dayturn_docs dayturn_manuals)
install(TARGETS dayturn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dayturn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sample, for a first run: the manual page names it.
install(FILES examples/week.evt DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The lintian override belongs to the Debian package alone: cpack's DEB
# generator runs this script, a plain cmake --install does not.
configure_file(cmake/deb_extras.cmake.in deb_extras.cmake @ONLY)
set(CPACK_INSTALL_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/deb_extras.cmake)
# Once the files are laid out: every folder and program 0755, every other
# file 0644, whatever the umask of the build.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_permissions.cmake)
# And the package's own members, whose modes cpack takes from the umask.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_members.cmake)
# cpack dates the package's files by SOURCE_DATE_EPOCH: the build's own
# when the environment gives none.
configure_file(cmake/deb_config.cmake.in deb_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/deb_config.cmake)

set(CPACK_PACKAGE_NAME dayturn)
set(CPACK_PACKAGE_CONTACT "${DAYTURN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "move the dates in an event file forward by one day")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"dayturn reads the twelve three-line entries of a DOS event file, advances
every dated entry by one calendar day, reports each change and writes the
entries back in place. Files it cannot use are left unchanged; the rewrite
keeps everything after the twelfth entry, holds a lock against concurrent
runs, is journaled against a kill or a power loss and is synced before the
program reports success.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
if(DAYTURN_STATIC AND NOT DAYTURN_SANITIZE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
