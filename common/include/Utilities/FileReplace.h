#pragma once

#include "Utilities/Types.h"

// Replaces the file with the bytes: written to "<path>.tmp" beside it, synced, then renamed over
// it, and the folder synced. False with the reason when any step failed; the old file then stays.
bool replaceFileContents(const wxString& path, const void* data, size_t size, wxString& error);
