#pragma once

// The savestate stream: a loader reads a machine back from a buffer, section by section.

#include "Utilities/SafeArray.h"
#include "Utilities/Types.h"

class SavestateLoader
{
    SafeArray<u8>& m_memory;

public:
    explicit SavestateLoader(SafeArray<u8>& buffer) : m_memory(buffer) {}

    // Reads every section of the machine; throws Exception::SaveStateLoadError kinds.
    void FreezeAll();
};
