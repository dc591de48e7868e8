/*
 * Sets SIGPIPE to be ignored, so a write to a broken pipe fails with EPIPE instead of ending the
 * process.
 */
#include "platform/broken_pipe.h"

#include <csignal>

namespace morvane {

void ignore_broken_pipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace morvane
