#pragma once
// Writes to a pipe or socket whose reader has gone must fail with an error, not end the
// process. JACK's client library, which RtMidi uses, signals other clients through FIFOs from
// its own threads; when a client leaves the graph such a write raises SIGPIPE, whose default
// action ends the program. Idempotent and safe to call from any thread.

namespace morvane {

void ignore_broken_pipe();

}  // namespace morvane
