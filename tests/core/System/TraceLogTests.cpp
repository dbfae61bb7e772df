/*
 * Checks the EE and IOP trace sources: which group each falls in, when it counts as active and
 * what a written line looks like, then the starting state of the console log sources. The trace
 * tests work on shared globals (emuConfig.Trace, the two source arrays, EmuLogFile and the
 * processor registers), so a fixture saves or clears these around each test. Activity is compared
 * as a string in array order, and output by reading the temporary log back. The console test only
 * reads its globals and needs no fixture.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "IOP/IopCore.h"
#include "EE/R5900.h"
#include "System/Config.h"
#include "System/TraceLog.h"
#include "core/MachineUnitsReset.h"

namespace
{
// Switches the trace log and the sources for one test, and emuLog to a temporary file;
// everything goes back afterwards, the processors' registers cleared.
class TraceLogTest : public ::testing::Test
{
protected:
    TraceLogConfig m_savedTrace;
    FILE* m_savedLog = nullptr;

    void SetUp() override
    {
        m_savedTrace = emuConfig.Trace;
        m_savedLog = EmuLogFile;
        EmuLogFile = nullptr;
    }

    void TearDown() override
    {
        // Enabled sits in the source objects, not in emuConfig.Trace, so restoring the saved
        // config would not undo it.
        for (TraceLogSource& source : eeTraceSources)
            source.Enabled = false;
        for (TraceLogSource& source : iopTraceSources)
            source.Enabled = false;
        // SetUp nulled the pointer, so a file found here was opened by the test; it must be closed
        // before the saved pointer replaces it.
        if (EmuLogFile)
            fclose(EmuLogFile);
        EmuLogFile = m_savedLog;
        cpuClear();
        resetMachineUnits();
        emuConfig.Trace = m_savedTrace;
    }

    // Returns the whole log, or an empty string without a file. The rewind is also what permits
    // reading from a stream that was just written to.
    static std::string logText()
    {
        std::string text;
        if (!EmuLogFile)
            return text;
        rewind(EmuLogFile);
        // An int keeps EOF distinct from a 0xFF byte.
        for (int c; (c = fgetc(EmuLogFile)) != EOF;)
            text += char(c);
        return text;
    }

    // One letter per source: the group each belongs to, or '-' when it is not active.
    template <size_t N>
    static std::string activeGroups(const TraceLogSource (&sources)[N])
    {
        std::string groups;
        // Group is the index into the letters: 0 gives M, 1 D, 2 R and 3 E.
        for (const TraceLogSource& source : sources)
            groups += source.IsActive() ? "MDRE"[source.Group] : '-';
        return groups;
    }
};

TEST_F(TraceLogTest, SourcesBelongToTheirProcessorGroups)
{
    for (TraceLogSource& source : eeTraceSources)
        source.Enabled = true;
    for (TraceLogSource& source : iopTraceSources)
        source.Enabled = true;
    emuConfig.Trace = {true, {0xF}, {0xF}};
    // The strings follow array order, so adding, removing or moving a source to another group
    // changes them.
    EXPECT_EQ(activeGroups(eeTraceSources), "MMMMDDDDDRRRREEEEE");
    EXPECT_EQ(activeGroups(iopTraceSources), "MMMDDDRRREEE");

    const struct
    {
        const TraceLogSource& source;
        const char* category;
        const char* shortName;
        const char* name;
    } cases[] = {
        {eeTraceSources[EeTrace_Bios], "EE", "Bios", "Bios"},
        {eeTraceSources[EeTrace_FPU], "EE.Disasm", "FPU", "COP1/FPU"},
        {eeTraceSources[EeTrace_IPU], "EE.Registers", "IPU", "IPU"},
        {eeTraceSources[EeTrace_GIF], "EE.Events", "GIF", "GIF"},
        {iopTraceSources[IopTrace_Pad], "IOP", "Pad", "Pad"},
        {iopTraceSources[IopTrace_COP2], "IOP.Disasm", "COP2/GPU", "COP2"},
        {iopTraceSources[IopTrace_DmaRegs], "IOP.Registers", "DmaRegs", "DMA Regs"},
        {iopTraceSources[IopTrace_CDVD], "IOP.Events", "CDVD", "CDVD"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.source.GetCategory(), c.category);
        EXPECT_EQ(c.source.GetShortName(), c.shortName);
        EXPECT_EQ(c.source.GetName(), c.name);
        EXPECT_TRUE(c.source.HasDescription());
    }
}

// Bit n of a mask admits group n, but bit 0 is required for the others: 0x9 (bits 0 and 3) gives M
// and E, while 0x8 or 0xE alone gives nothing. Bits above 3 change nothing.
TEST_F(TraceLogTest, ActiveOnlyWithTheMasterSwitchTheSourceAndTheGroupBits)
{
    const struct
    {
        bool master;
        bool sources;
        u32 ee, iop;
        const char* eeActive;
        const char* iopActive;
    } cases[] = {
        {false, true, 0xF, 0xF, "------------------", "------------"},
        {true, false, 0xF, 0xF, "------------------", "------------"},
        {true, true, 0x0, 0x0, "------------------", "------------"},
        {true, true, 0x1, 0x0, "MMMM--------------", "------------"},
        {true, true, 0x8, 0x0, "------------------", "------------"},
        {true, true, 0x9, 0x0, "MMMM---------EEEEE", "------------"},
        {true, true, 0xE, 0x3, "------------------", "MMMDDD------"},
        {true, true, 0x5, 0xD, "MMMM-----RRRR-----", "MMM---RRREEE"},
        {true, true, 0xFFFFFFFF, 0x1, "MMMMDDDDDRRRREEEEE", "MMM---------"},
    };
    for (const auto& c : cases)
    {
        for (TraceLogSource& source : eeTraceSources)
            source.Enabled = c.sources;
        for (TraceLogSource& source : iopTraceSources)
            source.Enabled = c.sources;
        emuConfig.Trace = {c.master, {c.ee}, {c.iop}};
        EXPECT_EQ(activeGroups(eeTraceSources), c.eeActive) << std::hex << c.ee;
        EXPECT_EQ(activeGroups(iopTraceSources), c.iopActive) << std::hex << c.iop;
    }

    // Each source has its own switch.
    emuConfig.Trace = {true, {0xF}, {0xF}};
    for (TraceLogSource& source : eeTraceSources)
        source.Enabled = false;
    // Index 14, the second of the five E sources, so 14 dashes come before the letter.
    eeTraceSources[EeTrace_Counters].Enabled = true;
    EXPECT_EQ(activeGroups(eeTraceSources), "--------------E---");
}

TEST_F(TraceLogTest, LinesGoToTheLogFileBehindTheirPrefix)
{
    EmuLogFile = tmpfile();
    ASSERT_NE(EmuLogFile, nullptr);
    // EE lines take pc and cycle from cpuRegs, IOP lines from iopRegs, both printed as eight
    // lower-case hex digits: 0x12ABCD becomes 0012abcd.
    cpuRegs.pc = 0x12ABCD;
    cpuRegs.cycle = 0x80000100;
    iopRegs.pc = 0xBFC00000;
    iopRegs.cycle = 7;

    EXPECT_FALSE(eeTraceSources[EeTrace_Counters].Write("vsync %d", 5));
    eeTraceSources[EeTrace_Bios].Write("syscall");
    eeTraceSources[EeTrace_VIFcodes].Write("MSCAL");
    eeTraceSources[EeTrace_DmaCtrl].Write("%s", "");
    // An embedded newline does not repeat the prefix; the second half starts bare.
    iopTraceSources[IopTrace_CDVD].Write("read\nsector");
    EXPECT_EQ(logText(), "eCnt(0012abcd 80000100): vsync 5\n"
                         "EE  (0012abcd 80000100): syscall\n"
                         "VIF (0012abcd 80000100): vifCode_MSCAL\n"
                         "eDmaC(0012abcd 80000100): \n"
                         "CDVD(bfc00000 00000007): read\nsector\n");
}

TEST_F(TraceLogTest, WithoutALogFileNothingIsWritten)
{
    ASSERT_EQ(EmuLogFile, nullptr);
    // Write returns false with a log file too, so the result does not tell whether the line was
    // written.
    EXPECT_FALSE(iopTraceSources[IopTrace_Bios].Write("dropped %d", 1));
}

TEST(ConsoleLogSources, StartOffWithTheirColours)
{
    const struct
    {
        const BaseLogSource& source;
        int color; // -1: the plain kind
        const char* shortName;
    } cases[] = {
        {logSourceELF, 6, "ELF"},        {logSourceEErecPerf, 6, "EErecPerf"}, {logSourceEEout, -1, "EEout"},
        {logSourceIOPout, -1, "IOPout"}, {logSourceDECI2, -1, "DECI2"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(c.source.IsActive()) << c.shortName;
        EXPECT_EQ(c.source.GetShortName(), c.shortName);
        EXPECT_TRUE(c.source.GetCategory().empty());
        // The cast yields null for a source that is not a ConsoleLogSource, which maps to the -1
        // in the table.
        const auto* colored = dynamic_cast<const ConsoleLogSource*>(&c.source);
        EXPECT_EQ(colored ? colored->DefaultColor : -1, c.color) << c.shortName;
    }
}
} // namespace
