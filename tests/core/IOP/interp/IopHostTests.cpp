#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "IOP/IopHost.h"
#include "IOP/IopImports.h"
#include "EE/R5900.h"
#include "System/Config.h"
#include "System/TraceLog.h"
#include "IopInterpFixture.h"

namespace
{
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A temporary folder: root/ is the "host:" root, outside.txt lies beside it, and two links in the
// root lead out of it.
class IopHostTest : public IopInterpTest
{
protected:
    std::string top;
    std::string root;

    void SetUp() override
    {
        IopInterpTest::SetUp();
        char pattern[] = "/tmp/iophostXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top = pattern;
        root = top + "/root";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
        writeFile(root + "/sub/inner.bin", "in");
        writeFile(top + "/outside.txt", "secret");
        ASSERT_EQ(symlink((top + "/outside.txt").c_str(), (root + "/escape.txt").c_str()), 0);
        ASSERT_EQ(symlink(top.c_str(), (root + "/outlink").c_str()), 0);
        hostSetRootFromElf((root + "/game.elf").c_str());
        logSourceIOPout.Enabled = true;
        elfEntryReached = 0;
    }

    void TearDown() override
    {
        hostReset();
        logSourceIOPout.Enabled = false;
        std::system(("rm -rf " + top).c_str());
        IopInterpTest::TearDown();
    }

    std::wstring consoleText() const
    {
        std::wstring text;
        for (const RecordedCall& c : calls())
            if (c.op == L"Write")
                text += c.text;
        return text;
    }
};

constexpr u32 NotServed = static_cast<u32>(-99);
constexpr u32 err(s32 e)
{
    return static_cast<u32>(e);
}

TEST_F(IopHostTest, GuestProgramUsesFilesBelowTheRootAndIsRefusedOutsideIt)
{
    const IopGuestProgram p("host");
    runToDone(p);
    const std::vector<u32> expected = {
        256, 10, 2, 0, NotServed,       // create and write, seek, close, close again
        256, 3, 4, 10, 0, err(-5),      // read back at 3, seek to the end, read there, whence 3
        NotServed, 0,                   // a buffer outside IOP RAM; close
        err(-13), err(-13), err(-13),   // "..", an absolute path, a drive letter
        err(-13), err(-13),             // a link to a file and a link to a folder out of the root
        err(-2), err(-21), NotServed,   // missing, a folder, another device
        256, 0,                         // sub\inner.bin through host0:/usr/local/
        12,                             // standard output answers its length
        0x77, 5,                        // Kprintf leaves v0 and spills a1 to the stack
    };
    std::vector<u32> got = results(p, expected.size());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(readFile(root + "/data.bin"), "0123456789");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(iopRamBase + p["buffer"]), 4), "3456");
    EXPECT_EQ(readFile(top + "/outside.txt"), "secret");
    EXPECT_NE(access((top + "/../outside.txt").c_str(), F_OK), 0);

    const std::wstring text = consoleText();
    EXPECT_NE(text.find(L"hello \u65E5\u672C"), std::wstring::npos) << wxString(text).utf8_str();
    EXPECT_EQ(text.find(L"zz"), std::wstring::npos);
    // %u takes no value, so %f takes 7, %5x takes 3 and %c the byte 0xAB, a half-width katakana.
    EXPECT_NE(text.find(L"5-ab||7.000000|    3|%|\uFF6B\n"), std::wstring::npos) << wxString(text).utf8_str();
    bool coloured = false;
    for (const RecordedCall& c : calls())
        coloured |= c == setColorCall(8);
    EXPECT_TRUE(coloured);
}

TEST_F(IopHostTest, OpensStopAtTheHandleLimitAndResetClosesThem)
{
    writeFile(root + "/f", "x");
    const u32 name = 0x1000;
    std::memcpy(iopRamBase + name, "host:f", 7);
    const IrxHandler open = irxImportHandler("ioman\0\0", 4);
    ASSERT_NE(open, nullptr);
    for (u32 i = 0; i < 257; ++i)
    {
        iopRegs.GPR[4] = name;
        iopRegs.GPR[5] = 0;
        iopRegs.GPR[31] = 0x2000;
        ASSERT_EQ(open(), 1);
        EXPECT_EQ(iopRegs.GPR[2], i < 256 ? 256 + i : err(-24)) << i;
        EXPECT_EQ(iopRegs.pc, 0x2000u);
    }
    hostReset();
    iopRegs.GPR[4] = name;
    open();
    EXPECT_EQ(iopRegs.GPR[2], 256u);
}

TEST_F(IopHostTest, AfterTheEntryPointWithHostFsOffOpensAreLeftToTheIop)
{
    std::memcpy(iopRamBase + 0x1000, "host:f", 7);
    iopRegs.GPR[4] = 0x1000;
    elfEntryReached = 1;
    const bool hostFs = emuConfig.HostFs;
    emuConfig.HostFs = false;
    EXPECT_EQ(irxImportHandler("ioman\0\0", 4)(), 0);
    emuConfig.HostFs = true;
    EXPECT_EQ(irxImportHandler("ioman\0\0", 4)(), 1);
    emuConfig.HostFs = hostFs;
}

TEST_F(IopHostTest, KprintfConversionsAreBoundedAndNeverUseGuestTextAsFormat)
{
    struct Case
    {
        const char* format;
        u32 value;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"%u|%n|%hs", 7, L"||s"},          // unknown conversions print nothing and take nothing
        {"%08lx", 0xBEEF, L"0000beef"},    // 'l' is dropped: every value is one word
        {"%123456789d", 1, nullptr},       // width cut, output bounded
        {"%s", 0x1F800000, L""},           // text outside IOP RAM prints empty
    };
    for (const Case& c : cases)
    {
        calls().clear();
        std::memset(iopRamBase + 0x1000, 0, 64);
        std::memcpy(iopRamBase + 0x1000, c.format, std::strlen(c.format) + 1);
        iopRegs.GPR[29] = 0x3000;
        iopRegs.GPR[4] = 0x1000;
        iopRegs.GPR[5] = c.value;
        EXPECT_EQ(irxImportHandler("sysmem\0", 14)(), 1);
        const std::wstring text = consoleText();
        EXPECT_LE(text.size(), 1023u) << c.format;
        if (c.text)
        {
            EXPECT_EQ(text, c.text) << c.format;
        }
    }
    calls().clear();
    logSourceIOPout.Enabled = false;
    std::memcpy(iopRamBase + 0x1000, "x", 2);
    EXPECT_EQ(irxImportHandler("sysmem\0", 14)(), 1);
    EXPECT_EQ(consoleText(), L"");
}

TEST_F(IopHostTest, RootComesFromTheElfFolder)
{
    calls().clear();
    hostSetRootFromElf("game.elf");
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    bool warned = false;
    for (const RecordedCall& c : calls())
        warned |= c.text.find(L"HLE Warning: ELF does not have a path!!") != std::wstring::npos;
    EXPECT_TRUE(warned);
    // The folder's host/ subfolder is the root now: data.bin from the temporary root is not seen.
    std::memcpy(iopRamBase + 0x1000, "host:data.bin", 14);
    iopRegs.GPR[4] = 0x1000;
    irxImportHandler("ioman\0\0", 4)();
    EXPECT_EQ(iopRegs.GPR[2], err(-2));
}
} // namespace
