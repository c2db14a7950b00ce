// Private to the transfers: where received files go, and how they get
// there (a folder of their own inside it first, their names made safe,
// never over a file that is there).
#pragma once

#include <string>

#include "morvex.h"

// The folder last chosen, at first the user's download folder.
void QueryReceiveFolder(char *psz, ULONG cb);
void RememberReceiveFolder(PCSZ pszFolder);
// Makes the folder (when missing) and a new empty folder inside it for the
// transfer; FALSE when neither can be.
BOOL MakeIncomingDir(PCSZ pszFolder, std::string *pIncoming);
// What a name from the far end becomes in the folder: no '/', no leading
// dot, no control characters; never empty.
std::string SafeFileName(const std::string &name);
// Moves every file received into the incoming folder to the folder (fKeep)
// or deletes it, and removes the incoming folder. Gives how many were kept
// and their names as kept, one a line.
ULONG TakeIncomingFiles(PCSZ pszIncoming, PCSZ pszFolder, BOOL fKeep, std::string *pNames);
// How many bytes the files in the incoming folder hold so far (a receive's
// progress, for programs that do not tell it).
unsigned long long IncomingBytes(PCSZ pszIncoming);
