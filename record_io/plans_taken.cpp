// Whether a fresh layer takes the execution plans of its formats: the
// programs' layer does. A build that holds the plans against the general
// executor (the property test's second build of the programs) links a
// source of its own that defines this as false, in this one's place: the
// only thing in this file, so that the archive never brings it along then.
#include "record_io/layer.h"

namespace record_io::detail {

extern const bool plans_taken_at_start = true;

}  // namespace record_io::detail
