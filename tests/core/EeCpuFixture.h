#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "EeMemoryFixture.h"
#include "R5900.h"
#include "R5900CpuProvider.h"
#include "R5900Events.h"
#include "R5900Seams.h"

// A guest program built by the cross binutils: its raw image and its symbols.
struct GuestProgram
{
    std::string image;
    std::map<std::string, u32> symbols;

    explicit GuestProgram(const std::string& name)
    {
        const std::string base = std::string(TAVRO_GUEST_DIR) + "/" + name;
        std::ifstream bin(base + ".bin", std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(bin), std::istreambuf_iterator<char>());
        std::ifstream sym(base + ".sym");
        std::string line;
        while (std::getline(sym, line))
        {
            std::istringstream fields(line);
            std::string type, label;
            u64 address; // nm sign-extends the kernel segments to 64 bits
            if (fields >> std::hex >> address >> type >> label)
                symbols[label] = static_cast<u32>(address);
        }
    }

    u32 operator[](const std::string& label) const
    {
        const auto it = symbols.find(label);
        EXPECT_NE(it, symbols.end()) << "no symbol " << label;
        return it == symbols.end() ? 0 : it->second;
    }
};

// Zeroes the EE side and its scheduling state, and clears every seam.
inline void resetEeState()
{
    r5900Seams = {};
    cpuRegs = {};
    eeCycleRemainder = 0;
    eeNextEventCycle = 0;
    eeIopBalance = 0;
    eeIopLastCycle = 0;
    cop0CountStamp = 0;
    eeFastBootPending = 0;
    elfEntryPoint = 0xFFFFFFFF;
    iopRunRequested = 0;
    iopCycleBudget = 0;
    iopBreakCycles = 0;
}

// The EE memory map with a zeroed EE side, counting event tests through the IOP seam.
class EeCpuTest : public EeMemoryTest
{
protected:
    static int& eventTests()
    {
        static int count = 0;
        return count;
    }

    void SetUp() override
    {
        EeMemoryTest::SetUp();
        resetEeState();
        eventTests() = 0;
        r5900Seams.iopEventTest = [] { ++eventTests(); };
    }

    void TearDown() override
    {
        resetEeState();
        EeMemoryTest::TearDown();
    }

    // The host bytes behind a guest virtual address that maps to memory.
    static u8* host(u32 vaddr)
    {
        const u32 sum = vaddr + static_cast<u32>(vtlbVirtualMap->entries[vaddr >> VTLB_PAGE_BITS]);
        EXPECT_GE(static_cast<s32>(sum), 0) << std::hex << vaddr << " is not memory";
        return reinterpret_cast<u8*>(static_cast<uptr>(sum));
    }

    static GuestProgram load(const std::string& name)
    {
        GuestProgram program(name);
        EXPECT_FALSE(program.image.empty()) << name;
        std::memcpy(host(program["start"]), program.image.data(), program.image.size());
        return program;
    }
};
