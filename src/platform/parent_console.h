#pragma once
// On Windows the window program is built without a console of its own, so what --help and
// --version print would go nowhere when it is started from a terminal. This connects standard
// output and standard error to the terminal it was started from, unless they already lead
// somewhere (a file or a pipe). Elsewhere there is nothing to do.

namespace morvane {

void attach_parent_console();

}  // namespace morvane
