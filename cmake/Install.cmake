# What an installation holds: the three programs, study, and their manual pages.
# The stand-in solver of the example and the tests are never installed.
include(GNUInstallDirs)

install(TARGETS casegen tabconv dirgen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES man/casegen.1 man/tabconv.1 man/dirgen.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES man/parameter-study.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
endif()
# study, on every platform; its manual page where manual pages go.
install(TARGETS study RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES man/study.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The Windows zip: the manual pages as HTML pages and a README.txt.
if(WIN32)
  include(cmake/WindowsZip.cmake)
endif()

set(CPACK_PACKAGE_NAME parameter-study-tools)
set(CPACK_PACKAGE_VENDOR "Parameter study tools team")
set(CPACK_PACKAGE_CONTACT "Parameter study tools team <study-tools@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Prepare and post-process a parameter study run with an external solver")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  find_program(STUDY_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(STUDY_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()
include(CPack)
