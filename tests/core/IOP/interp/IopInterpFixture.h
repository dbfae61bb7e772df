#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IOP/IopCore.h"
#include "IOP/IopMemory.h"
#include "IOP/R3000AInterpreter.h"
#include "IOP/R3000ACpuProvider.h"
#include "Utilities/HostAddressMap.h"
#include "Utilities/PageFaultSource.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "core/guest/GuestProgram.h"

// An IOP guest program, built for the R3000A.
struct IopGuestProgram : GuestProgram
{
    explicit IopGuestProgram(const std::string& name) : GuestProgram(TAVRO_IOP_GUEST_DIR, name) {}
};

// The back end the programs run on: the interpreter, or the recompiler when TAVRO_IOP_BACK_END is
// "recompiler" (CTest runs the programs once more so).
inline bool iopTestsOnRecompiler()
{
    const char* backEnd = std::getenv("TAVRO_IOP_BACK_END");
    return backEnd && std::string(backEnd) == "recompiler";
}

// The IOP block at its fixed base, the back end the run asks for and a recording console.
class IopInterpTest : public RecordingConsoleTest
{
protected:
    static constexpr u32 LoadAddress = 0x10000;
    IopMainMemory memory;
    const bool onRecompiler = iopTestsOnRecompiler();

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        const uptr base = HostAddressMap::entry(HostAddressMap::IopMainMemory).base;
        ASSERT_EQ(memory.Reserve(base), reinterpret_cast<void*>(base));
        memory.Reset();
        iopCpuReset();
        iopCpu = &iopInterpreter;
        if (onRecompiler)
        {
            // The code cache commits on first touch.
            createPageFaultEvents();
            // Again each time: another test's back-end pack may have shut it down.
            iopRecompiler.Reserve();
            iopRecompiler.Reset();
            iopCpu = &iopRecompiler;
        }
    }

    void TearDown() override
    {
        iopCpu = &iopInterpreter;
        memory.Release();
        RecordingConsoleTest::TearDown();
    }

    void load(const IopGuestProgram& program, u32 address = LoadAddress)
    {
        ASSERT_LE(address + program.image.size(), IopBlock::RamSize);
        std::memcpy(iopRamBase + address, program.image.data(), program.image.size());
    }

    // Runs from start until pc reaches done, in slices of the EE's size.
    void runToDone(const IopGuestProgram& program)
    {
        load(program);
        iopRegs.pc = program["start"];
        const u32 done = program["done"];
        for (int slice = 0; slice < 1000 && iopRegs.pc != done; ++slice)
            iopCpu->ExecuteBlock(64);
        ASSERT_EQ(iopRegs.pc, done);
    }

    static u32 word(u32 address)
    {
        u32 v;
        std::memcpy(&v, iopRamBase + (address & (IopBlock::RamSize - 1)), 4);
        return v;
    }

    std::vector<u32> results(const IopGuestProgram& program, size_t count) const
    {
        std::vector<u32> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(word(program["results"] + static_cast<u32>(i) * 4));
        return out;
    }
};
