# Compiler settings shared by every target of the project.
add_library(study_options INTERFACE)
target_compile_options(study_options INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
if(STUDY_WERROR)
  target_compile_options(study_options INTERFACE -Werror)
endif()
if(STUDY_SANITIZE)
  target_compile_options(study_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(study_options INTERFACE -fsanitize=address,undefined)
endif()
target_include_directories(study_options INTERFACE ${PROJECT_SOURCE_DIR})
