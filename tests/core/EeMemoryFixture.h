#pragma once

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Memory/EeMemoryMap.h"
#include "IOP/IopMemory.h"
#include "Memory/Memory.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "VU/VuRegisters.h"
#include "VU/VuMemory.h"
#include "System/AppConfigPaths.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "common/src/Utilities/WxTestSupport.h"
#include "core/Boot/BiosRomFixture.h"
#include "core/GS/GsRingProbe.h"
#include "core/MachineUnitsReset.h"
#include "Memory/vtlb.h"

// Host memory in place of the IOP and VU blocks, at the bases the memory set gives them.
constexpr uptr TestIopBase = 0x24000000;
constexpr u32 TestIopSize = 0x211000;
constexpr uptr TestVuBase = 0x28000000;
constexpr u32 TestVuSize = 0xA000;

// Every word of the test ROM is a no-op ("lui $0, index"), except for its ROM directory (at
// 0x7FF00) and the ROMVER record at the end of its long RESET file (0x3FF0C0), which make it a BIOS.
inline u32 testRomWord(u32 index)
{
    return 0x3C000000 | index;
}

// The test ROM as a BIOS file, written once for the program.
inline const wxString& testRomFile()
{
    static TempFolder folder;
    static const wxString path = []
    {
        BiosFixture::RomSpec spec;
        spec.directoryAt = 0x7FF00;
        spec.resetSize = 0x3FF000;
        spec.fill = testRomWord;
        const wxString file = folder / L"test-rom.bin";
        EXPECT_TRUE(writeTextFile(file, BiosFixture::asString(BiosFixture::buildRom(spec))));
        return file;
    }();
    return path;
}

// A machine whose EE map has been built over a reserved EE block, with test memories published as
// the IOP and VU blocks, a synthetic ROM image as the BIOS and a recording console.
class EeMemoryTest : public RecordingConsoleTest
{
protected:
    EeMainMemory memory;
    u8* iop = nullptr;
    u8* vu = nullptr;

    static u8* mapFixed(uptr base, u32 size)
    {
        void* p = mmap(reinterpret_cast<void*>(base), size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        return p == reinterpret_cast<void*>(base) ? static_cast<u8*>(p) : nullptr;
    }

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        iop = mapFixed(TestIopBase, TestIopSize);
        vu = mapFixed(TestVuBase, TestVuSize);
        ASSERT_NE(iop, nullptr);
        ASSERT_NE(vu, nullptr);

        resetMachineUnits();
        publish(iop, vu);
        AppConfigPaths::SetBiosFilePath(testRomFile());
        cpuClear();

        ASSERT_EQ(memory.Reserve(0x20000000), reinterpret_cast<void*>(0x20000000));
        memory.Reset();
        calls().clear();
    }

    void TearDown() override
    {
        memory.Release();
        vtlbFreePageMap();
        publish(nullptr, nullptr);
        AppConfigPaths::SetBiosFilePath(wxEmptyString);
        resetMachineUnits();
        munmap(iop, TestIopSize);
        munmap(vu, TestVuSize);
        RecordingConsoleTest::TearDown();
    }

    // The test memories in place of the IOP and VU blocks' own.
    static void publish(u8* iopBlock, u8* vuBlock)
    {
        iopRamBase = iopBlock;
        vuMicroMem[0] = vuBlock;
        vuDataMem[0] = vuBlock ? vuBlock + 0x1000 : nullptr;
        vuMicroMem[1] = vuBlock ? vuBlock + 0x2000 : nullptr;
        vuDataMem[1] = vuBlock ? vuBlock + 0x6000 : nullptr;
        vuPublishMemories(vuMicroMem[0], vuDataMem[0], vuMicroMem[1], vuDataMem[1]);
    }

    static u8* ram(u32 offset) { return eeMemoryBase + EeBlock::RamOffset + offset; }

    static std::vector<std::wstring> lines()
    {
        std::vector<std::wstring> texts;
        for (const RecordedCall& c : calls())
            if (c.op == L"WriteLn")
                texts.push_back(c.text);
        return texts;
    }

    // The recorded console lines as one text, for substring checks.
    static std::wstring consoleText()
    {
        std::wstring all;
        for (const RecordedCall& c : calls())
            all += c.text + L"\n";
        return all;
    }
};
