// Where a program's runtime files go. The SDK writes some files as it runs
// (its log folder "Logs", and there "bad.dat", the copy of a package block
// that did not inflate); by default they land in the current folder, where a
// link planted by whoever made that folder would decide what is overwritten.
// The programs keep them in the user's state folder instead.
#ifndef TOLLGROVE_PROGRAM_STATE_FOLDER_H_
#define TOLLGROVE_PROGRAM_STATE_FOLDER_H_

#include <string>

// The program's state folder: "tollgrove" in the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state; "Tollgrove" in %LOCALAPPDATA% on
// Windows), in the path code page; "" when the user has none.
std::string RuntimeStateFolder();

// Sends the SDK's runtime files to RuntimeStateFolder()\Logs, made only when
// a file is written there, private to the user, and never through a link
// (SetPrivateLogFolder); with no state folder they are not written at all.
// Call once at the top of main, before the SDK opens anything.
void UseStateFolderForRuntimeFiles();

#endif  // TOLLGROVE_PROGRAM_STATE_FOLDER_H_
