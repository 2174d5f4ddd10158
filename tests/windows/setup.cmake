# The tests of a Windows build: GoogleTest built for the target from
# Debian's sources, and, on a Linux host, Wine in a prefix of the build
# tree to run every test executable (CMAKE_CROSSCOMPILING_EMULATOR).

# --- GoogleTest for the target ----------------------------------------------
set(STUDY_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources (Debian's package googletest), built for the target")
if(NOT EXISTS ${STUDY_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${STUDY_GOOGLETEST_SOURCE}: "
                      "install googletest or set STUDY_GOOGLETEST_SOURCE")
endif()
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
set(gtest_disable_pthreads ON)  # the Win32 threads of GoogleTest itself
add_subdirectory(${STUDY_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Not optimized at link time with the programs: MinGW's link-time pass
# warns of GoogleTest's visibility attributes.
set_target_properties(gtest gtest_main PROPERTIES INTERPROCEDURAL_OPTIMIZATION_RELEASE OFF)

# The C run-time library would turn every LF that GoogleTest prints into
# CR LF; the test list that CTest reads from it wants plain lines. Every
# test executable that links GTest::gtest_main compiles this in.
target_sources(gtest_main INTERFACE ${CMAKE_CURRENT_LIST_DIR}/binary_standard_output.cpp)

# --- Wine on a Linux host ---------------------------------------------------
# The tests hand the programs' paths to CreateProcessA: under Wine the
# Linux root is drive Z:.
set(study_program_drive "")
if(CMAKE_HOST_UNIX)
  find_program(STUDY_WINE wine)
  if(NOT STUDY_WINE)
    message(WARNING "wine not found: the Windows tests are built but cannot run here")
  else()
    set(study_program_drive "Z:")
    set(STUDY_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH
        "The Wine prefix the tests run in")
    set(study_wine_run /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${STUDY_WINE_PREFIX})
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
      set(CMAKE_CROSSCOMPILING_EMULATOR ${study_wine_run})
    endif()

    # Made once when the tests are built, before CTest lists any test.
    add_custom_command(
      OUTPUT ${STUDY_WINE_PREFIX}/prepared
      COMMAND /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh ${STUDY_WINE_PREFIX}
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh
      COMMENT "Preparing the Wine prefix ${STUDY_WINE_PREFIX}"
      VERBATIM)
    add_custom_target(study_wine_prefix ALL DEPENDS ${STUDY_WINE_PREFIX}/prepared)
  endif()
endif()
