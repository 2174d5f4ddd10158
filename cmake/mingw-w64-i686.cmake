# Toolchain for 32-bit Windows console programs, cross compiled with
# Debian's MinGW-w64 i686 compiler (package g++-mingw-w64-i686).
#
# The posix thread model of the compiler is taken: it gives std::thread,
# which the tests need. Everything the compiler brings along (libstdc++,
# libgcc, winpthreads) is linked statically, so that each .exe runs alone
# on a machine that has only Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(mingw_target i686-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${mingw_target}-g++-posix ${mingw_target}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${mingw_target}-gcc-posix ${mingw_target}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${mingw_target}-windres)
# The binary tools of the target, for archives and for stripping a package.
find_program(CMAKE_AR NAMES ${mingw_target}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${mingw_target}-ranlib REQUIRED)
find_program(CMAKE_STRIP NAMES ${mingw_target}-strip REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${mingw_target}-objdump)

# Headers and libraries come from the target's tree, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
