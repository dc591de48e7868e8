#include "platform/broken_pipe.h"

namespace morvane {

// Windows has no SIGPIPE: a write to a closed pipe returns an error.
void ignore_broken_pipe() {}

}  // namespace morvane
