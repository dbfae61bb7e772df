/*
 * Checks how an EmuCoreConfig record is defaulted, saved to ini text, loaded back, compared and
 * normalised. The ini tests save or load through a fixture that opens the same file anew for each
 * pass, then compare the text written, or the loaded record turned into one line by describe().
 * changedConfig() and ChangedIni are two views of the same settings, so a change to a stored
 * field, its key or its order has to be made in both. Expected records start from a default record
 * or from changedConfig(), so a key that also disturbs another field shows up as a difference. The
 * remaining tests work in memory, on default values, on comparison, on clamp-mode repair and on
 * naming game fixes.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/fileconf.h>

#include "System/Config.h"
#include "Utilities/IniInterface.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "common/src/Utilities/IniFileTest.h"
#include "common/src/Utilities/WxTestSupport.h"

namespace
{
// Every field as text, so two records compare with a readable difference.
std::string describe(const EmuCoreConfig& c)
{
    const GSConfig& gs = c.GS;
    // Flag groups are printed as whole words in hex, so bits that no key names still take part in
    // the comparison. The two cycle settings are widened to unsigned to match %u in a variadic
    // call. A field left out here would go unnoticed by each test that compares descriptions.
    return wxString::Format(
               "flags=%x rec=%x fpu=%x vu=%x | gs=%d%d %d %d%d%d %d %d %d %s %s %s | speed=%x %u %u | "
               "fix=%x prof=%x | trace=%d %x %x | bios=%s",
               c.bitset, c.Cpu.Recompiler.bitset, c.Cpu.FpuMxcsr.bitmask, c.Cpu.VuMxcsr.bitmask,
               gs.SynchronousMTGS, gs.DisableOutput, gs.VsyncQueueSize, gs.FrameLimitEnable,
               gs.FrameSkipEnable, gs.VsyncEnable, int(gs.DefaultRegionMode), gs.FramesToDraw,
               gs.FramesToSkip, gs.LimitScalar.ToString(), gs.FramerateNTSC.ToString(),
               gs.FrameratePAL.ToString(), c.Speedhacks.bitset, unsigned(c.Speedhacks.EECycleRate),
               unsigned(c.Speedhacks.VUCycleSteal), c.Gamefixes.bitset, c.Profiler.bitset, c.Trace.Enabled,
               c.Trace.EE.bitset, c.Trace.IOP.bitset, c.BiosFilename.GetFullPath())
        .utf8_string();
}

// Every stored field away from its default; the fast-boot bit and the BIOS name too, which are
// never stored.
EmuCoreConfig changedConfig()
{
    EmuCoreConfig c;
    // Works out to 0x3DB. The word's ten flags are bits 0 to 9, and bit 4, the fast-boot request,
    // becomes set along with the others that were clear.
    c.bitset = 0x24 ^ 0x3FF; // every flag flipped
    // Gives 0xFB80: bits 0 to 6 and bit 10, on by default, go off, and the other eight go on. That
    // is the enabled and disabled pattern listed under the Recompiler group in ChangedIni.
    c.Cpu.Recompiler.bitset = 0x047F ^ 0xFFFF;
    // The rounding mode sits in bits 13 and 14, so 0x3F80 holds mode 1 and 0x5F80 on the next line
    // holds mode 2. Both differ from the default word 0xFFC0, which has mode 3 with bits 6 and 15
    // set.
    c.Cpu.FpuMxcsr = SseMxcsr(0x3F80); // no DAZ or FTZ, round toward minus infinity
    c.Cpu.VuMxcsr = SseMxcsr(0x5F80);  // round toward plus infinity
    c.GS.SynchronousMTGS = true;
    c.GS.DisableOutput = true;
    // A negative size checks that the sign survives the trip through the file.
    c.GS.VsyncQueueSize = -7;
    c.GS.FrameLimitEnable = false;
    c.GS.FrameSkipEnable = true;
    c.GS.VsyncEnable = true;
    c.GS.DefaultRegionMode = Region_PAL;
    c.GS.FramesToDraw = 5;
    c.GS.FramesToSkip = 9;
    // FixedInt counts hundredths here: 250 is written as 2.50, and 4995 below as 49.95.
    c.GS.LimitScalar = FixedInt(250);
    c.GS.FramerateNTSC = FixedInt(6000);
    c.GS.FrameratePAL = FixedInt(4995);
    c.Speedhacks.bitset = 0x0E ^ 0x3F;
    c.Speedhacks.EECycleRate = 2;
    c.Speedhacks.VUCycleSteal = 255;
    c.Gamefixes.bitset = 0x3FF;
    // Gives 0xFFFFFFE1. Only bits 0 to 4 have keys, so only those are flipped; the higher bits
    // must keep their default of 1, because a load could not bring back any other value.
    c.Profiler.bitset = 0xFFFFFFFEu ^ 0x1F;
    c.Trace.Enabled = true;
    // Has the top bit set, so it is stored as a negative number: 0x8000000F is 2147483663, and
    // less 4294967296 that is -2147483633.
    c.Trace.EE.bitset = 0x8000000F;
    c.Trace.IOP.bitset = 0x5;
    c.BiosFilename = wxFileName(L"/bios/scph.bin");
    return c;
}

// What saving changedConfig() writes; loading it gives changedConfig() back.
const char ChangedIni[] = "[EmuCore]\n"
                          "CdvdVerboseReads=enabled\n"
                          "CdvdDumpBlocks=enabled\n"
                          "EnablePatches=disabled\n"
                          "EnableCheats=enabled\n"
                          "ConsoleToStdio=enabled\n"
                          "HostFs=enabled\n"
                          "McdEnableEjection=disabled\n"
                          "MultitapPort0_Enabled=enabled\n"
                          "MultitapPort1_Enabled=enabled\n"
                          "[EmuCore/Speedhacks]\n"
                          "EECycleRate=2\n"
                          "VUCycleSteal=255\n"
                          "fastCDVD=enabled\n"
                          "IntcStat=disabled\n"
                          "WaitLoop=disabled\n"
                          "vuFlagHack=disabled\n"
                          "vuBlockHack=enabled\n"
                          "vuMinMax=enabled\n"
                          "[EmuCore/CPU]\n"
                          "FPU.DenormalsAreZero=disabled\n"
                          "FPU.FlushToZero=disabled\n"
                          "FPU.Roundmode=1\n"
                          "VU.DenormalsAreZero=disabled\n"
                          "VU.FlushToZero=disabled\n"
                          "VU.Roundmode=2\n"
                          "[EmuCore/CPU/Recompiler]\n"
                          "EnableEE=disabled\n"
                          "EnableIOP=disabled\n"
                          "EnableVU0=disabled\n"
                          "EnableVU1=disabled\n"
                          "UseMicroVU0=disabled\n"
                          "UseMicroVU1=disabled\n"
                          "vuOverflow=disabled\n"
                          "vuExtraOverflow=enabled\n"
                          "vuSignOverflow=enabled\n"
                          "vuUnderflow=enabled\n"
                          "fpuOverflow=disabled\n"
                          "fpuExtraOverflow=enabled\n"
                          "fpuFullMode=enabled\n"
                          "StackFrameChecks=enabled\n"
                          "PreBlockCheckEE=enabled\n"
                          "PreBlockCheckIOP=enabled\n"
                          "[EmuCore/GS]\n"
                          "SynchronousMTGS=enabled\n"
                          "DisableOutput=enabled\n"
                          "VsyncQueueSize=-7\n"
                          "FrameLimitEnable=disabled\n"
                          "FrameSkipEnable=enabled\n"
                          "VsyncEnable=enabled\n"
                          "LimitScalar=2.50\n"
                          "FramerateNTSC=60.00\n"
                          "FrameratePAL=49.95\n"
                          "DefaultRegionMode=pal\n"
                          "FramesToDraw=5\n"
                          "FramesToSkip=9\n"
                          "[EmuCore/Gamefixes]\n"
                          "VuAddSubHack=enabled\n"
                          "VuClipFlagHack=enabled\n"
                          "FpuCompareHack=enabled\n"
                          "FpuMulHack=enabled\n"
                          "FpuNegDivHack=enabled\n"
                          "XgKickHack=enabled\n"
                          "IPUWaitHack=enabled\n"
                          "EETimingHack=enabled\n"
                          "SkipMPEGHack=enabled\n"
                          "OPHFlagHack=enabled\n"
                          "[EmuCore/Profiler]\n"
                          "Enabled=enabled\n"
                          "RecBlocks_EE=disabled\n"
                          "RecBlocks_IOP=disabled\n"
                          "RecBlocks_VU0=disabled\n"
                          "RecBlocks_VU1=disabled\n"
                          "[EmuCore/TraceLog]\n"
                          "Enabled=enabled\n"
                          "EE.bitset=-2147483633\n" // the store's integer entry is a signed long
                          "IOP.bitset=5\n";

// Gives the ini tests one file to work on. Each save or load opens its own store, so a load sees
// what reached the file and not what an earlier store still held in memory.
class ConfigIniTest : public IniFileTest
{
protected:
    ConfigIniTest() : IniFileTest(L"tavro.ini") {}

    // Takes the record by value because LoadSave serves both directions and needs a record it may
    // change, while callers may pass a const one.
    void save(EmuCoreConfig config) const
    {
        // Declared before the writer that refers to it, so it is destroyed after the writer. Both
        // are gone when save() returns, which matters because the tests read the file straight
        // afterwards.
        auto store = openStore();
        IniWriter writer(*store);
        config.LoadSave(writer);
    }

    // Loads the file into `into` (whose unstored fields stay) and gives it back.
    EmuCoreConfig load(EmuCoreConfig into = EmuCoreConfig()) const
    {
        auto store = openStore();
        IniReader reader(*store);
        into.LoadSave(reader);
        return into;
    }

    // Replaces the whole file with the given text and loads it over a default record, so a field
    // differs from its default only if the text made it so.
    EmuCoreConfig loadText(const std::string& text) const
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't
        // be used in a function that returns a record.
        EXPECT_TRUE(writeTextFile(m_file, text));
        return load();
    }
};

TEST(EmuCoreConfigDefaults, HoldTheDocumentedWords)
{
    const EmuCoreConfig c;
    // 0x24 is bits 2 and 5, which the next line checks again through the named fields, tying names
    // to bit positions.
    EXPECT_EQ(c.bitset, 0x24u);
    EXPECT_TRUE(c.EnablePatches && c.McdEnableEjection);
    // 0x047F is bits 0 to 6 plus bit 10. Both plain overflow clamps are therefore on and the extra
    // ones off, a combination that NormalizeClampModes() leaves as it is.
    EXPECT_EQ(c.Cpu.Recompiler.bitset, 0x047Fu);
    EXPECT_TRUE(c.Cpu.Recompiler.vuOverflow && c.Cpu.Recompiler.fpuOverflow &&
                !c.Cpu.Recompiler.vuExtraOverflow);
    EXPECT_EQ(c.Cpu.FpuMxcsr.bitmask, 0xFFC0u);
    EXPECT_EQ(c.Cpu.VuMxcsr.bitmask, 0xFFC0u);
    EXPECT_EQ(c.Speedhacks.bitset, 0x0Eu);
    EXPECT_EQ(c.Speedhacks.EECycleRate, 0);
    EXPECT_EQ(c.Speedhacks.VUCycleSteal, 0);
    EXPECT_EQ(c.Gamefixes.bitset, 0u);
    EXPECT_EQ(c.Profiler.bitset, 0xFFFFFFFEu) << "bits 5-31 are set too";
    EXPECT_FALSE(c.Trace.Enabled);
    EXPECT_EQ(c.Trace.EE.bitset | c.Trace.IOP.bitset, 0u);
    EXPECT_TRUE(c.BiosFilename.GetFullPath().empty());
    // A copy has to describe the same as its source, which covers copy construction of each field
    // that describe() prints.
    EXPECT_EQ(describe(c), describe(EmuCoreConfig(c)));

    const GSConfig gs;
    // The rates are compared as raw hundredths, so 100, 5994 and 5000 stand for 1.00, 59.94 and
    // 50.00. The leading digits show the vsync queue at 2 and the frame limit as the one switch
    // that starts on.
    EXPECT_EQ(wxString::Format("%d%d %d %d%d%d %d %d %d %d %d %d", gs.SynchronousMTGS, gs.DisableOutput,
                               gs.VsyncQueueSize, gs.FrameLimitEnable, gs.FrameSkipEnable, gs.VsyncEnable,
                               int(gs.DefaultRegionMode), gs.FramesToDraw, gs.FramesToSkip,
                               gs.LimitScalar.Raw, gs.FramerateNTSC.Raw, gs.FrameratePAL.Raw),
              "00 2 100 0 2 2 100 5994 5000");

    // Other units read the fast-boot request and the EETiming fix by bit number.
    EmuCoreConfig fastBoot;
    fastBoot.EnableFastBoot = true;
    // The default 0x24 plus 0x10, so the request is bit 4.
    EXPECT_EQ(fastBoot.bitset, 0x34u);
}

TEST_F(ConfigIniTest, SaveWritesEveryGroupAndKeyInOrder)
{
    save(changedConfig());
    // An exact match of the whole text, so it pins the order of groups and keys and the spelling
    // of values. It also shows that fast boot and the BIOS name are not written, since
    // changedConfig() sets both and ChangedIni has neither.
    EXPECT_EQ(readTextFile(m_file), ChangedIni);
    EXPECT_TRUE(consoleLines().empty());
}

TEST_F(ConfigIniTest, LoadReadsAHandWrittenFileAndLeavesTheUnstoredFields)
{
    ASSERT_TRUE(writeTextFile(m_file, ChangedIni));
    EmuCoreConfig into;
    // Both unstored fields get values a default record does not have, so a load that reset them to
    // defaults would be caught.
    into.EnableFastBoot = true;
    into.BiosFilename = wxFileName(L"/other/bios.bin");

    EmuCoreConfig expected = changedConfig();
    expected.EnableFastBoot = true;
    // changedConfig() carries a different BIOS path, so the expectation takes the one the caller
    // passed in: the load must leave it alone.
    expected.BiosFilename = into.BiosFilename;
    EXPECT_EQ(describe(load(into)), describe(expected));
    EXPECT_TRUE(consoleLines().empty());
}

TEST_F(ConfigIniTest, RoundTripOfAChangedRecordGivesAnEqualRecord)
{
    const EmuCoreConfig changed = changedConfig();
    save(changed);
    EmuCoreConfig into;
    // Fast boot and the BIOS name don't travel through the file. They are copied across by hand,
    // or the equality below would fail for a reason unrelated to saving.
    into.EnableFastBoot = changed.EnableFastBoot;
    into.BiosFilename = changed.BiosFilename;
    const EmuCoreConfig loaded = load(into);
    // Uses the record's own comparison rather than describe(), so it covers what operator== looks
    // at; the two descriptions are printed only on failure.
    EXPECT_TRUE(loaded == changed) << describe(loaded) << "\n" << describe(changed);
}

TEST_F(ConfigIniTest, EmptyFileGivesTheDefaults)
{
    // Starts from a changed record on purpose. A missing key must overwrite the field with its
    // default and not leave the old value, for example VsyncQueueSize has to go from -7 back to 2.
    EmuCoreConfig into = changedConfig();
    EmuCoreConfig expected;
    expected.EnableFastBoot = into.EnableFastBoot;
    expected.BiosFilename = into.BiosFilename;
    ASSERT_TRUE(writeTextFile(m_file, ""));
    EXPECT_EQ(describe(load(into)), describe(expected));

    EmuCoreConfig noStore = changedConfig();
    // A reader with no store behind it must act like one with an empty file: the stored fields
    // fall to their defaults, the unstored ones stay, and nothing is logged.
    IniReader reader(nullptr);
    noStore.LoadSave(reader);
    EXPECT_EQ(describe(noStore), describe(expected));
    EXPECT_TRUE(consoleLines().empty());
}

// Each stored bit by its group, key and bit number: a file that flips it from its default changes
// that bit alone.
TEST_F(ConfigIniTest, EveryBitKeyReadsItsOwnBit)
{
    // Names the 32-bit word in which a table row's bit lives, so that one loop can serve all the
    // flag groups.
    enum Word
    {
        Flags,
        Recompiler,
        Fpu,
        Vu,
        Speedhacks,
        Gamefixes,
        Profiler
    };
    // Returns a reference into the given record, so flipping a bit through it changes that record.
    // The last case leaves the switch and shares the final return, which gives the lambda a return
    // on every path.
    const auto word = [](EmuCoreConfig& c, Word w) -> u32&
    {
        switch (w)
        {
            case Flags:
                return c.bitset;
            case Recompiler:
                return c.Cpu.Recompiler.bitset;
            case Fpu:
                return c.Cpu.FpuMxcsr.bitmask;
            case Vu:
                return c.Cpu.VuMxcsr.bitmask;
            case Speedhacks:
                return c.Speedhacks.bitset;
            case Gamefixes:
                return c.Gamefixes.bitset;
            case Profiler:
                break;
        }
        return c.Profiler.bitset;
    };
    // The fast-boot bit has no row because it has no key, and the rounding modes have none because
    // they are numbers rather than switches. A new stored flag needs a row here to have its bit
    // position checked.
    const struct
    {
        const char* group;
        const char* key;
        Word word;
        int bit;
    } cases[] = {
        {"EmuCore", "CdvdVerboseReads", Flags, 0},
        {"EmuCore", "CdvdDumpBlocks", Flags, 1},
        {"EmuCore", "EnablePatches", Flags, 2},
        {"EmuCore", "EnableCheats", Flags, 3},
        {"EmuCore", "McdEnableEjection", Flags, 5},
        {"EmuCore", "MultitapPort0_Enabled", Flags, 6},
        {"EmuCore", "MultitapPort1_Enabled", Flags, 7},
        {"EmuCore", "ConsoleToStdio", Flags, 8},
        {"EmuCore", "HostFs", Flags, 9},
        {"EmuCore/CPU", "FPU.DenormalsAreZero", Fpu, 6},
        {"EmuCore/CPU", "FPU.FlushToZero", Fpu, 15},
        {"EmuCore/CPU", "VU.DenormalsAreZero", Vu, 6},
        {"EmuCore/CPU", "VU.FlushToZero", Vu, 15},
        {"EmuCore/CPU/Recompiler", "EnableEE", Recompiler, 0},
        {"EmuCore/CPU/Recompiler", "EnableIOP", Recompiler, 1},
        {"EmuCore/CPU/Recompiler", "EnableVU0", Recompiler, 2},
        {"EmuCore/CPU/Recompiler", "EnableVU1", Recompiler, 3},
        {"EmuCore/CPU/Recompiler", "UseMicroVU0", Recompiler, 4},
        {"EmuCore/CPU/Recompiler", "UseMicroVU1", Recompiler, 5},
        {"EmuCore/CPU/Recompiler", "vuOverflow", Recompiler, 6},
        {"EmuCore/CPU/Recompiler", "vuExtraOverflow", Recompiler, 7},
        {"EmuCore/CPU/Recompiler", "vuSignOverflow", Recompiler, 8},
        {"EmuCore/CPU/Recompiler", "vuUnderflow", Recompiler, 9},
        {"EmuCore/CPU/Recompiler", "fpuOverflow", Recompiler, 10},
        {"EmuCore/CPU/Recompiler", "fpuExtraOverflow", Recompiler, 11},
        {"EmuCore/CPU/Recompiler", "fpuFullMode", Recompiler, 12},
        {"EmuCore/CPU/Recompiler", "StackFrameChecks", Recompiler, 13},
        {"EmuCore/CPU/Recompiler", "PreBlockCheckEE", Recompiler, 14},
        {"EmuCore/CPU/Recompiler", "PreBlockCheckIOP", Recompiler, 15},
        {"EmuCore/Speedhacks", "fastCDVD", Speedhacks, 0},
        {"EmuCore/Speedhacks", "IntcStat", Speedhacks, 1},
        {"EmuCore/Speedhacks", "WaitLoop", Speedhacks, 2},
        {"EmuCore/Speedhacks", "vuFlagHack", Speedhacks, 3},
        {"EmuCore/Speedhacks", "vuBlockHack", Speedhacks, 4},
        {"EmuCore/Speedhacks", "vuMinMax", Speedhacks, 5},
        {"EmuCore/Gamefixes", "VuAddSubHack", Gamefixes, 0},
        {"EmuCore/Gamefixes", "VuClipFlagHack", Gamefixes, 1},
        {"EmuCore/Gamefixes", "FpuCompareHack", Gamefixes, 2},
        {"EmuCore/Gamefixes", "FpuMulHack", Gamefixes, 3},
        {"EmuCore/Gamefixes", "FpuNegDivHack", Gamefixes, 4},
        {"EmuCore/Gamefixes", "XgKickHack", Gamefixes, 5},
        {"EmuCore/Gamefixes", "IPUWaitHack", Gamefixes, 6},
        {"EmuCore/Gamefixes", "EETimingHack", Gamefixes, 7},
        {"EmuCore/Gamefixes", "SkipMPEGHack", Gamefixes, 8},
        {"EmuCore/Gamefixes", "OPHFlagHack", Gamefixes, 9},
        {"EmuCore/Profiler", "Enabled", Profiler, 0},
        {"EmuCore/Profiler", "RecBlocks_EE", Profiler, 1},
        {"EmuCore/Profiler", "RecBlocks_IOP", Profiler, 2},
        {"EmuCore/Profiler", "RecBlocks_VU0", Profiler, 3},
        {"EmuCore/Profiler", "RecBlocks_VU1", Profiler, 4},
    };
    for (const auto& c : cases)
    {
        EmuCoreConfig expected;
        u32& bits = word(expected, c.word);
        // The default decides which word to write, since the file must say the opposite to have an
        // effect. EnablePatches is bit 2 of 0x24, so its text says disabled and 0x20 is expected;
        // CdvdVerboseReads is bit 0 and clear, so its text says enabled and 0x25 is expected.
        const bool wasSet = (bits >> c.bit) & 1;
        // Alters the expected record itself, because bits is a reference into it.
        bits ^= 1u << c.bit;
        const std::string text =
            std::string("[") + c.group + "]\n" + c.key + "=" + (wasSet ? "disabled" : "enabled") + "\n";
        EXPECT_EQ(describe(loadText(text)), describe(expected)) << text;
    }
    EXPECT_TRUE(consoleLines().empty());
}

TEST_F(ConfigIniTest, ValuesAreTakenAsReadOrRejectedWithAWarning)
{
    const std::wstring none;
    // Each row gives the text, the change it should make to a default record, and the warning it
    // should log, if any. Rounding modes keep their low two bits: 7 becomes 3, which is already
    // the default, so the first row expects no FPU change, while 4 becomes 0.
    const struct
    {
        const char* lines; // in [EmuCore/GS] unless they name a group
        std::function<void(EmuCoreConfig&)> expect;
        std::wstring warning;
    } cases[] = {
        {"[EmuCore/CPU]\nFPU.Roundmode=7\nVU.Roundmode=4\n",
         [](EmuCoreConfig& c) { c.Cpu.VuMxcsr.SetRoundMode(0); }, none},
        {"[EmuCore/Speedhacks]\nEECycleRate=300\nVUCycleSteal=-1\n",
         [](EmuCoreConfig& c)
         {
             // The field holds eight bits and the number is cut rather than clamped: 300 - 256 =
             // 44. In the same way -1 becomes 255 on the next line.
             c.Speedhacks.EECycleRate = 44;
             c.Speedhacks.VUCycleSteal = 255;
         },
         none},
        {"VsyncQueueSize=-5\nFramesToDraw=0\nFramesToSkip=100000\n",
         [](EmuCoreConfig& c)
         {
             // Queue size and frame counts are taken as they come, whether negative, zero or
             // large, without a warning.
             c.GS.VsyncQueueSize = -5;
             c.GS.FramesToDraw = 0;
             c.GS.FramesToSkip = 100000;
         },
         none},
        {"[EmuCore/TraceLog]\nEE.bitset=2147483647\nIOP.bitset=-1\n",
         [](EmuCoreConfig& c)
         {
             c.Trace.EE.bitset = 0x7FFFFFFF;
             // -1 sets all 32 bits. The stored number is signed while the field is an unsigned
             // word, so negative input is how the upper half of its range is written.
             c.Trace.IOP.bitset = 0xFFFFFFFFu;
         },
         none},
        // The scalar is raised to 1.00 where it is used; the lowest usable rate is 0.02.
        {"LimitScalar=0\nFramerateNTSC=0.02\nFrameratePAL=1.5\n",
         [](EmuCoreConfig& c)
         {
             c.GS.LimitScalar = FixedInt(0);
             // 0.02 is raw 2 and is accepted, while the rows below show 0.01, zero and a negative
             // rate being replaced by the default with a warning.
             c.GS.FramerateNTSC = FixedInt(2);
             c.GS.FrameratePAL = FixedInt(150);
         },
         none},
        {"FramerateNTSC=0\n", [](EmuCoreConfig&) {},
         L"(LoadSettings) Warning: Unusable frame rate '0.00' on key 'FramerateNTSC'\n\tUsing the default "
         L"setting "
         L"of '59.94'."},
        {"FrameratePAL=0.01\n", [](EmuCoreConfig&) {},
         L"(LoadSettings) Warning: Unusable frame rate '0.01' on key 'FrameratePAL'\n\tUsing the default "
         L"setting "
         L"of '50.00'."},
        {"FrameratePAL=-0.01\n", [](EmuCoreConfig&) {},
         L"(LoadSettings) Warning: Unusable frame rate '-0.01' on key 'FrameratePAL'\n\tUsing the default "
         L"setting "
         L"of '50.00'."},
        {"DefaultRegionMode=PAL\n", [](EmuCoreConfig&) {},
         L"(LoadSettings) Warning: Unrecognized value 'PAL' on key 'DefaultRegionMode'\n\tUsing the default "
         L"setting of 'ntsc'."},
        {"[EmuCore]\nNoSuchKey=enabled\n[EmuCore/NoSuchGroup]\nEnableEE=disabled\n", [](EmuCoreConfig&) {},
         none},
    };
    for (const auto& c : cases)
    {
        // Console lines are kept for the length of the test, so without this a row would also see
        // the warnings of the rows before it.
        recordedCalls().clear();
        std::string text = c.lines;
        // A row that starts with a bracket names its own group; others get the GS header put in
        // front, as a key outside its group would not be found.
        if (text[0] != '[')
            text = "[EmuCore/GS]\n" + text;
        EmuCoreConfig expected;
        c.expect(expected);
        EXPECT_EQ(describe(loadText(text)), describe(expected)) << text;
        // The comparison covers the full list, so an extra line fails the row just as a missing or
        // differently worded one does.
        EXPECT_EQ(consoleLines(), c.warning.empty() ? std::vector<std::wstring>{} : std::vector{c.warning})
            << text;
    }
}

TEST_F(ConfigIniTest, IllegalRegionIsSavedAsTheDefaultWithAWarning)
{
    EmuCoreConfig config;
    // A number that matches neither region, forced in by a cast, since no value read from a file
    // can produce it: unknown names fall back to the default on load.
    config.GS.DefaultRegionMode = GS_RegionMode(2);
    save(config);
    EXPECT_NE(readTextFile(m_file).find("DefaultRegionMode=ntsc\n"), std::string::npos);
    // Fatal on purpose: the next check indexes the first line, which would be undefined on an
    // empty list.
    ASSERT_FALSE(consoleLines().empty());
    EXPECT_EQ(consoleLines()[0], L"(SaveSettings) An illegal enumerated index was detected when saving "
                             L"'DefaultRegionMode'");
}

// Which parts of the record a change shows in, as the emulation thread asks when settings arrive.
std::string changedGroups(const EmuCoreConfig& a, const EmuCoreConfig& b)
{
    // Collects the names of the differing parts in a fixed order, separated by single spaces; the
    // expected strings in the comparison test rely on both.
    std::string groups;
    const auto add = [&](bool differs, const char* name)
    {
        if (differs)
            groups += groups.empty() ? name : std::string(" ") + name;
    };
    add(a.bitset != b.bitset, "Flags");
    add(a.Cpu.Recompiler != b.Cpu.Recompiler, "Recompiler");
    // Cpu contains the recompiler settings, so a change there is reported as "Recompiler Cpu",
    // whereas a change to a floating-point control word is reported as "Cpu" alone.
    add(a.Cpu != b.Cpu, "Cpu");
    add(a.GS != b.GS, "GS");
    add(a.Speedhacks != b.Speedhacks, "Speedhacks");
    add(a.Gamefixes != b.Gamefixes, "Gamefixes");
    add(a.Profiler != b.Profiler, "Profiler");
    add(a.Trace != b.Trace, "Trace");
    add(a.BiosFilename != b.BiosFilename, "Bios");
    // Ties the whole-record operators to the parts: the records must be unequal exactly when some
    // part differs. Both operators are checked, so they can't drift apart.
    EXPECT_EQ(a != b, !groups.empty());
    EXPECT_EQ(a == b, groups.empty());
    return groups;
}

TEST(EmuCoreConfigCompare, EveryFieldCountsInItsOwnGroupOnly)
{
    // Each change has to pick a value other than the default, or the row would compare equal
    // records: the queue size goes from 2 to 3 and the limit from 100 to 101. The profiler row
    // clears bit 31, which has no key, to show that such bits count as well.
    const struct
    {
        std::function<void(EmuCoreConfig&)> change;
        const char* groups;
    } cases[] = {
        {[](EmuCoreConfig&) {}, ""},
        {[](EmuCoreConfig& c) { c.EnableFastBoot = true; }, "Flags"},
        {[](EmuCoreConfig& c) { c.HostFs = true; }, "Flags"},
        {[](EmuCoreConfig& c) { c.Cpu.Recompiler.PreBlockCheckIOP = true; }, "Recompiler Cpu"},
        {[](EmuCoreConfig& c) { c.Cpu.FpuMxcsr.SetRoundMode(0); }, "Cpu"},
        {[](EmuCoreConfig& c) { c.Cpu.VuMxcsr.bitmask |= 1; }, "Cpu"},
        {[](EmuCoreConfig& c) { c.GS.SynchronousMTGS = true; }, "GS"},
        {[](EmuCoreConfig& c) { c.GS.DisableOutput = true; }, "GS"},
        {[](EmuCoreConfig& c) { c.GS.VsyncQueueSize = 3; }, "GS"},
        {[](EmuCoreConfig& c) { c.GS.FrameLimitEnable = false; }, "GS"},
        {[](EmuCoreConfig& c) { c.GS.FrameSkipEnable = true; }, "GS"},
        {[](EmuCoreConfig& c) { c.GS.VsyncEnable = true; }, "GS"},
        {[](EmuCoreConfig& c) { c.GS.DefaultRegionMode = Region_PAL; }, "GS"},
        {[](EmuCoreConfig& c) { c.GS.FramesToDraw = 1; }, "GS"},
        {[](EmuCoreConfig& c) { c.GS.FramesToSkip = 1; }, "GS"},
        {[](EmuCoreConfig& c) { c.GS.LimitScalar = FixedInt(101); }, "GS"},
        {[](EmuCoreConfig& c) { c.GS.FramerateNTSC = FixedInt(6000); }, "GS"},
        {[](EmuCoreConfig& c) { c.GS.FrameratePAL = FixedInt(5001); }, "GS"},
        {[](EmuCoreConfig& c) { c.Speedhacks.vuMinMax = true; }, "Speedhacks"},
        {[](EmuCoreConfig& c) { c.Speedhacks.EECycleRate = 1; }, "Speedhacks"},
        {[](EmuCoreConfig& c) { c.Speedhacks.VUCycleSteal = 1; }, "Speedhacks"},
        {[](EmuCoreConfig& c) { c.Gamefixes.Set(9, true); }, "Gamefixes"},
        {[](EmuCoreConfig& c) { c.Profiler.bitset &= ~0x80000000u; }, "Profiler"},
        {[](EmuCoreConfig& c) { c.Trace.Enabled = true; }, "Trace"},
        {[](EmuCoreConfig& c) { c.Trace.EE.bitset = 1; }, "Trace"},
        {[](EmuCoreConfig& c) { c.Trace.IOP.bitset = 1; }, "Trace"},
        {[](EmuCoreConfig& c) { c.BiosFilename = wxFileName(L"bios.bin"); }, "Bios"},
    };
    for (const auto& c : cases)
    {
        const EmuCoreConfig base;
        EmuCoreConfig changed = base;
        c.change(changed);
        EXPECT_EQ(changedGroups(base, changed), c.groups) << describe(changed);

        // Constructed first and assigned on the next line, so that the assignment operator runs;
        // initialising it from changed would use the copy constructor instead.
        EmuCoreConfig assigned;
        assigned = changed;
        EXPECT_TRUE(assigned == changed) << describe(changed);
    }
}

TEST(RecompilerConfigClampModes, InvalidCombinationsFallBackToThePlainOverflowClamp)
{
    // FPU bits: 10 overflow, 11 extra, 12 full. VU bits: 6 overflow, 7 extra, 8 sign, 9 underflow.
    const struct
    {
        // The recompiler word before and after the repair. For example 0x0380 has bits 7, 8 and 9
        // but lacks bit 6, so it falls back to 0x0040 and loses underflow, while 0x03C0 has all
        // four and stays.
        u32 in, out;
    } cases[] = {
        // FPU: none, overflow, + extra, + full stay; the rest become overflow alone.
        {0x0000, 0x0000},
        {0x0400, 0x0400},
        {0x0C00, 0x0C00},
        {0x1C00, 0x1C00},
        {0x0800, 0x0400},
        {0x1000, 0x0400},
        {0x1400, 0x0400},
        {0x1800, 0x0400},
        // VU, with underflow set: it survives a valid ladder step and is cleared by the fallback.
        {0x0200, 0x0200},
        {0x0240, 0x0240},
        {0x02C0, 0x02C0},
        {0x03C0, 0x03C0},
        {0x0280, 0x0040},
        {0x0300, 0x0040},
        {0x0340, 0x0040},
        {0x0380, 0x0040},
        // The other bits are left alone.
        {0x0800 | 0xE03F, 0x0400 | 0xE03F},
    };
    for (const auto& c : cases)
    {
        RecompilerConfig rec;
        rec.bitset = c.in;
        rec.NormalizeClampModes();
        // The stream switches to hex before the input is printed, so a failure shows it in the
        // same form as the table.
        EXPECT_EQ(rec.bitset, c.out) << std::hex << c.in;
    }
}

TEST(GamefixConfigNames, ListsOnlyAddTheFixesTheyName)
{
    // Commas and bars both separate names, empty entries are skipped and case is ignored, but
    // spaces count as part of a name. In the first row ipuwait sets bit 6 and XGKICK bit 5, giving
    // 0x060. In the fifth, bits 0, 8 and 9 join the 0x004 already there to make 0x305.
    const struct
    {
        const char* list;
        u32 before;
        u32 after;
        // Unknown names come back as they were typed, in list order, and don't stop the later ones
        // from being applied: FpuMul still sets 0x008 after two of them.
        const char* unknown; // the names returned, joined by "/"
    } cases[] = {
        {"ipuwait,,XGKICK|bogus", 0, 0x060, "bogus"},
        {",EETiming|", 0, 0x080, ""},
        {" XGKick", 0, 0, " XGKick"},
        {"XGKick ", 0, 0, "XGKick "},
        {"VUADDSUB|OPHFlag|SkipMpeg", 0x004, 0x305, ""},
        {"", 0x3FF, 0x3FF, ""},
        {"EETimingHack,x|FpuMul", 0, 0x008, "EETimingHack/x"},
    };
    for (const auto& c : cases)
    {
        GamefixConfig fixes;
        fixes.bitset = c.before;
        const wxArrayString unknown = fixes.SetByNames(c.list);
        EXPECT_EQ(fixes.bitset, c.after) << c.list;
        // An escape character of 0 turns off escaping in wxJoin, so the names are joined
        // unaltered.
        EXPECT_EQ(wxJoin(unknown, L'/', 0), wxString(c.unknown)) << c.list;
    }
}

TEST(GamefixConfigNames, IndicesMatchTheNamedFields)
{
    // Row order must follow the bit order. Capture-free lambdas convert to plain function
    // pointers, and the explicit bool return makes them fit this type whatever the fields are
    // declared as. If Count grows, a row must be added, because a missing entry would be a null
    // pointer that the loop calls.
    bool (*const named[GamefixConfig::Count])(const GamefixConfig&) = {
        [](const GamefixConfig& g) -> bool { return g.VuAddSubHack; },
        [](const GamefixConfig& g) -> bool { return g.VuClipFlagHack; },
        [](const GamefixConfig& g) -> bool { return g.FpuCompareHack; },
        [](const GamefixConfig& g) -> bool { return g.FpuMulHack; },
        [](const GamefixConfig& g) -> bool { return g.FpuNegDivHack; },
        [](const GamefixConfig& g) -> bool { return g.XgKickHack; },
        [](const GamefixConfig& g) -> bool { return g.IPUWaitHack; },
        [](const GamefixConfig& g) -> bool { return g.EETimingHack; },
        [](const GamefixConfig& g) -> bool { return g.SkipMPEGHack; },
        [](const GamefixConfig& g) -> bool { return g.OPHFlagHack; },
    };
    for (unsigned i = 0; i < GamefixConfig::Count; ++i)
    {
        GamefixConfig fixes;
        fixes.Set(i, true);
        // Index and bit number are the same thing: index 7 gives 0x80, which the named reader in
        // row 7 must see as EETimingHack.
        EXPECT_EQ(fixes.bitset, 1u << i);
        EXPECT_TRUE(fixes.Get(i) && named[i](fixes)) << i;
        // Bit i is already set here, so the unchanged word shows that the name listed at i adds no
        // bit of another fix.
        fixes.SetByNames(GamefixNames[i]);
        EXPECT_EQ(fixes.bitset, 1u << i) << GamefixNames[i];
        fixes.Set(i, false);
        // After clearing, both ways of reading must agree that the fix is off; either one still
        // returning true fails the check.
        EXPECT_FALSE(fixes.Get(i) || named[i](fixes)) << i;
    }
}
} // namespace
