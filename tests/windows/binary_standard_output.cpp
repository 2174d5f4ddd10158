// Linked into every test executable of a Windows build: standard output in
// binary mode from the start, so that a line GoogleTest prints ends with LF
// alone, as CTest expects when it reads the list of tests.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

[[maybe_unused]] const int standard_output_mode = ::_setmode(::_fileno(stdout), _O_BINARY);

}  // namespace
