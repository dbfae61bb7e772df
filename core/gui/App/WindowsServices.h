#pragma once

// The small operating-system services of the application, in their Linux forms.

#include "Utilities/FileReplace.h"
#include "Utilities/Types.h"

// Asks for multimedia scheduling of the window updates; nothing to do here.
void EnableMMCSS();

// Throws the stream exception that matches the calling thread's errno, for the named stream.
[[noreturn]] void RaiseWin32FileError(const wxString& streamName);

// Folder compression is kept as a setting; it has no effect here.
void NTFS_CompressFile(const wxString& file, bool compress = true);
