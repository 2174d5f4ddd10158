cmake_minimum_required(VERSION 3.25)

# Fails when an #include runs back up between the rooms of the tree: each
# room may include its own headers and those of the rooms below it, never
# one above. Linking alone does not catch such an include, since every
# target sees the project root and a header-only piece links to nothing.
#
#   cmake -DROOT=<project root> -P cmake/check_room_includes.cmake
#
# A room is a folder from the project root ("study/model"); the top of
# study, the commands, is "study".

# Each room and the rooms it may include, below it.
set(rooms
  record_io cases casegen tabconv dirgen
  study/base study/os study/model study/local study/road study/report study/slurm study)
set(below_record_io "")
set(below_cases record_io)
set(below_casegen record_io cases)
set(below_tabconv record_io cases)
set(below_dirgen record_io cases)
set(below_study/base "")
set(below_study/os study/base)
set(below_study/model study/os study/base cases record_io)
set(below_study/local study/model study/os study/base cases record_io)
set(below_study/road study/model study/os study/base cases record_io)
set(below_study/report study/model study/os study/base cases record_io)
set(below_study/slurm study/local study/model study/os study/base cases record_io)
set(below_study study/slurm study/report study/road study/local study/model study/os study/base cases record_io)

if(NOT ROOT)
  message(FATAL_ERROR "check_room_includes: ROOT, the project root, is not set")
endif()

# The room of a file or header named from the root, or empty when it is in none.
function(room_of name result)
  get_filename_component(folder "${name}" DIRECTORY)
  if(folder IN_LIST rooms)
    set(${result} "${folder}" PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

set(upward "")
foreach(room IN LISTS rooms)
  file(GLOB sources RELATIVE "${ROOT}" "${ROOT}/${room}/*.h" "${ROOT}/${room}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      room_of("${header}" header_room)
      if(header_room STREQUAL "" OR header_room STREQUAL room OR header_room IN_LIST below_${room})
        continue()
      endif()
      list(JOIN below_${room} ", " allowed)
      list(APPEND upward "${source} includes ${header}: ${room} may include only itself and what lies below it (${allowed})")
    endforeach()
  endforeach()
endforeach()

if(upward)
  list(JOIN upward "\n  " text)
  message(FATAL_ERROR "An include runs back up between the rooms:\n  ${text}")
endif()
