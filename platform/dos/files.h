// Path resolution shared by the control-program calls and the profiles. The
// program builds some names in upper case (MORVEX.INI, COM1, TTYUSB0); on a
// case-sensitive file system they are matched against what is on disk.
#pragma once

#include <string>

namespace dos::files {

// The entry of `dir` named `name`: exactly, else ignoring case (the first
// such entry in byte order, so that the choice never depends on the order
// of the directory). False when there is none.
bool FindEntry(const std::string &dir, const std::string &name, std::string &found);

// The path with each component that exists, in any case, spelled as it is
// on disk; the components from the first missing one on stay as given.
std::string ResolvePath(const std::string &path);

}  // namespace dos::files
