# Compiler settings shared by every target of the project.
add_library(study_options INTERFACE)
target_compile_options(study_options INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
# Stricter checks, where the compiler has them (clang lacks the last two).
include(CheckCXXCompilerFlag)
foreach(flag -Wformat=2 -Wduplicated-cond -Wlogical-op -Wnull-dereference)
  string(MAKE_C_IDENTIFIER "STUDY_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
endforeach()
foreach(flag -Wformat=2 -Wduplicated-cond -Wlogical-op)
  string(MAKE_C_IDENTIFIER "STUDY_HAS${flag}" known)
  if(${known})
    target_compile_options(study_options INTERFACE ${flag})
  endif()
endforeach()

# -Wnull-dereference for the sources of the programs and their layer only:
# GCC 12 finds null pointers that are not there in code inlined from the
# standard library's stream iterators and from CLI11, which the tests and
# study include. Called once the folders below are added.
set(STUDY_PRODUCT_FOLDERS record_io cases casegen tabconv dirgen)
function(study_product_warnings)
  if(NOT STUDY_HAS_Wnull_dereference)
    return()
  endif()
  foreach(folder IN LISTS STUDY_PRODUCT_FOLDERS)
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      target_compile_options(${target} PRIVATE -Wnull-dereference)
    endforeach()
  endforeach()
endfunction()
if(STUDY_WERROR)
  target_compile_options(study_options INTERFACE -Werror)
endif()
if(STUDY_SANITIZE)
  target_compile_options(study_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(study_options INTERFACE -fsanitize=address,undefined)
endif()
target_include_directories(study_options INTERFACE ${PROJECT_SOURCE_DIR})
