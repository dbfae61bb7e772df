#pragma once

#include <wx/string.h>

#include "CDVD/DiscSource.h"

// Changes the disc under a machine that the caller holds parked (a core scope, GUI thread): the
// source of the kind (for the built-in reader, the image file) replaces the one in use and the
// guest sees the tray open and close. An image that cannot be opened is refused with a message
// naming the file and the reason, and the disc in use stays. True when the disc changed.
bool SwapDiscUnderMachine(CdvdSourceKind kind, const wxString& isoFile);
