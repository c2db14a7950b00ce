// Signals of the process, inside the layer. Termination signals do not end
// the process on the spot: they become bytes on a pipe that the window
// thread watches, so the program ends through its own close. Crash signals
// first give the lines the layer changed back, then take their course.
#pragma once

#include <cstdint>
#include <vector>

namespace dos::sig {

// Remembers a line to put right should the process die: the settings to
// write back (empty: none) and whether the layer made it exclusive. The
// first line kept installs the crash handlers. Not for a signal handler.
void KeepLine(int fd, const std::vector<uint8_t> &saved, bool exclusive);
void ForgetLine(int fd);

// From now on SIGTERM, SIGINT and SIGHUP each make the returned descriptor
// readable instead of ending the process; the third of them ends it after
// all (the kept lines put right first), for a program that does not end.
// Returns the same descriptor on every call, -1 when none can be made.
int WatchTermination();
// Empties the descriptor; returns how many signals came since the last call.
int TakeTerminationRequests();

// A write to a pipe nobody reads, or past the file size limit, fails with
// an error instead of ending the process.
void IgnoreWriteSignals();

}  // namespace dos::sig
