#pragma once

// The code generator the SuperVU back-end tests run with: every program is one piece of code that
// calls the test's hook, adds the configured cycles, ends the program when asked and leaves; or,
// when asked, the real code generator.

#include "Utilities/Types.h"

struct FakeSuperVuEmitter
{
    u32 cycles = 4;
    bool endProgram = true;   // clears the unit's running bit and sets TPC to the first block's end
    void (*hook)() = nullptr; // called first by the program's code
    bool real = false;        // emit with the real code generator instead
    u32 refuseStart = ~0u;    // a compile of the program starting here throws SvuCompileRefused
    u32 programsEmitted = 0;
    u32 lastBlockCount = 0;
};

struct SvuCompileRefused
{
};

extern FakeSuperVuEmitter fakeSuperVuEmitter;
