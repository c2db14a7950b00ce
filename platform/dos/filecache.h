// Files opened for writing are written lazily, as by a file system's cache:
// DosWrite hands the bytes over and returns at once, and a writer thread of
// the file puts them on disk when the writes pause, at the latest a tenth of
// a second after the oldest of them came, and at once when much has
// gathered. So a stream of small writes becomes a few large ones, the file
// is never far behind, and no caller waits for a slow disk, a hung network
// file system or a pipe nobody empties (a close waits, but a bounded time).
#pragma once

#include "platform/base.h"

namespace dos::filecache {

// Starts lazy writing for a descriptor opened for writing; false when it
// cannot (then the descriptor is written directly).
bool Attach(int fd);

// Each returns false for a descriptor that is not written lazily, and
// otherwise stores the completion code in *prc.
// Takes the bytes. A write that failed in the background is reported by
// the next call (once), which then takes nothing.
bool Write(int fd, const void *data, ULONG cb, PULONG pcbActual, APIRET *prc);
// Writes what is waiting and waits for it (bounded).
bool Flush(int fd, APIRET *prc);
// Writes what is waiting and closes the descriptor. When that takes too
// long it fails and the writer closes the descriptor when it can.
bool Close(int fd, APIRET *prc);

}  // namespace dos::filecache
