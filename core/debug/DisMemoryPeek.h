#pragma once

// Reading guest words for display. A debugger view must not change the machine it shows: the
// read goes through the EE's page map but never through a handler, so no guest exception is
// raised and no device register sees a read.

#include "Utilities/Types.h"

// The aligned word at the EE virtual address, when its page is backed by memory; false for pages
// of a handler (unmapped, TLB miss, device registers) and before the page map exists.
bool disPeekEeWord(u32 address, u32& word);
