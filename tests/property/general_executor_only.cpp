// Linked in the place of the layer's plans_taken.cpp: a fresh layer takes
// no execution plan, and every transfer goes through the general executor.
#include "record_io/layer.h"

namespace record_io::detail {

extern const bool plans_taken_at_start = false;

}  // namespace record_io::detail
