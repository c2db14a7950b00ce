// Case-insensitive path resolution, for the control-program calls and the
// profiles. The program builds some names in upper case (MORVEX.INI, COM1,
// TTYUSB0); on a case-sensitive file system they are matched against what
// is on disk, component by component.
//
// The one tie-break: the entry spelled exactly as asked wins; otherwise,
// among the entries that differ from the name only in case, the first in
// byte order (strcmp) of their names, so that the choice never depends on
// the order in which the directory lists them.
#pragma once

#include <string>

#include "platform/dos.h"

namespace dos::paths {

// The entry of `dir` named `name` ("" is the current directory), chosen by
// the rule above. False when there is none.
bool FindEntry(const std::string &dir, const std::string &name, std::string &found);

// The path with each component that exists, in any case, spelled as it is
// on disk; the components from the first missing one on stay as given.
std::string ResolvePath(const std::string &path);

// A device name as DosOpen takes it: an absolute name from /, anything else
// below /dev ("ttyUSB0", "/dev/ttyUSB0" in any case, "pts/3"; backslashes
// count as slashes); COM1..COM9 name /dev/ttyS0../dev/ttyS8 unless /dev has
// an entry of that name. Returns NO_ERROR with the path, else
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND (a directory on the way is
// missing).
APIRET ResolveDeviceName(const char *name, std::string &path);

}  // namespace dos::paths
