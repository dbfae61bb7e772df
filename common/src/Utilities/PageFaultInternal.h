#pragma once

#include "Utilities/Types.h"

// State shared by the page-fault handler and the reserves it calls into; per thread, so the
// handler needs neither a lock nor an allocation.
namespace PageFaultInternal
{
// Marks the calling thread as inside the handler and clears its commit-failure flag.
void enterHandler();
// Leaves the handler; true when a commit failed while inside it.
bool leaveHandler();
bool inHandler();

// Records a commit refused inside the handler (name, block count, address) for
// pxRaisePendingPageFaultError. Copies at most the first 95 characters of the name.
void recordCommitFailure(const wxString& reserveName, u32 blocks, uptr address);

// The calling thread's recorded failure, if any; clears it.
bool takePendingFailure(wxString& reserveName, u32& blocks, uptr& address);

// Writes the calling thread's recorded failure to standard error; safe inside the handler.
void writePendingFailure();
} // namespace PageFaultInternal
