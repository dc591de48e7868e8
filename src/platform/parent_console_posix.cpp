#include "platform/parent_console.h"

namespace morvane {

// A program started from a terminal writes to it already.
void attach_parent_console() {}

}  // namespace morvane
