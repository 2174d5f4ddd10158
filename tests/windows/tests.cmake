# Tests only a Windows build has: the Win32 seams called directly, and the
# whole road of the example study with Wine's command interpreter, by hand
# and with study.exe.
study_test(win32_system_test windows/win32_system_test.cpp)
target_link_libraries(win32_system_test PRIVATE study_run_program)
study_test(win32_spawn_test windows/win32_spawn_test.cpp)
target_link_libraries(win32_spawn_test PRIVATE study_os)
# Prints its arguments as the C run-time library split its command line.
add_executable(show_arguments windows/show_arguments.cpp)
target_link_libraries(show_arguments PRIVATE study_options)
target_compile_definitions(win32_spawn_test PRIVATE
  SHOW_ARGUMENTS_PATH="${study_program_drive}$<TARGET_FILE:show_arguments>")
add_dependencies(win32_spawn_test show_arguments)

if(STUDY_WINE)
  add_test(NAME wine_road
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine_road_test.sh
            ${STUDY_WINE_PREFIX} ${PROJECT_SOURCE_DIR}/examples/study
            ${CMAKE_CURRENT_BINARY_DIR}/wine_road_study
            $<TARGET_FILE:dirgen> $<TARGET_FILE:casegen> $<TARGET_FILE:tabconv>
            $<TARGET_FILE:stand_in_solver>)
  add_test(NAME wine_study_run
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine_study_run_test.sh
            ${STUDY_WINE_PREFIX} ${PROJECT_SOURCE_DIR}/examples/study
            ${CMAKE_CURRENT_BINARY_DIR}/wine_study_run_study
            $<TARGET_FILE:casegen> $<TARGET_FILE:study> $<TARGET_FILE:stand_in_solver>)
  add_test(NAME wine_prepare_convert
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine_prepare_convert_test.sh
            ${STUDY_WINE_PREFIX} ${PROJECT_SOURCE_DIR}/examples/study
            ${CMAKE_CURRENT_BINARY_DIR}/wine_prepare_convert_study
            $<TARGET_FILE:dirgen> $<TARGET_FILE:casegen> $<TARGET_FILE:tabconv>
            $<TARGET_FILE:study> $<TARGET_FILE:stand_in_solver>)
  add_test(NAME wine_study_names
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine_study_names_test.sh
            ${STUDY_WINE_PREFIX} ${PROJECT_SOURCE_DIR}/examples/study
            ${CMAKE_CURRENT_BINARY_DIR}/wine_study_names
            $<TARGET_FILE:casegen> $<TARGET_FILE:study> $<TARGET_FILE:stand_in_solver>)
  # Each puts the solver at C:\ffsolver\ffsolve.exe of the one prefix.
  set_tests_properties(wine_road wine_study_run wine_prepare_convert wine_study_names
    PROPERTIES RESOURCE_LOCK wine_ffsolver)
endif()
