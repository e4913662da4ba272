// The processor layer leaves the binding of its side of the machine (`processor`) to the machine
// layer; linked alone with the layers below it for the link check, it gets a side of its own
// here, and everything else it uses must still come from below.
#include "core/processor_side.h"

namespace {
ProcessorSide alone;
}  // namespace

ProcessorSide& processor = alone;
