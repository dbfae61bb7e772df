// The trace-log dialog: every source's box reaches its source and its key in "TraceLogSources",
// the groups' titles their bits, the master switch the core; nothing is stored without a click.

#include "CoreSettingsTestSupport.h"
#include "System/TraceLog.h"

using namespace CoreSettingsTest;
using namespace Panels;

namespace
{
// Key and label by source number, as the page lists them.
struct SourceRow
{
    const wchar_t* key;
    const wchar_t* label;
    const wchar_t* parentTitle; // the check box's container: a group or sub-group title, or "" for Misc
};

// The row's position is the source number: the tests use one index for this table, SourceBox() and
// TraceLogSourceAt(), so a row put out of order checks the wrong box. A surplus row does not
// compile, while a lacking one would leave null pointers at the end.
const SourceRow sourceRows[TraceLogSourceCount] = {
    {L".SIF", L"SIF (EE <-> IOP)", L""},
    {L"EE.Bios", L"Bios", L"EE Logs"},
    {L"EE.Memory", L"Memory", L"EE Logs"},
    {L"EE.Disasm.R5900", L"R5900 Core", L"Disasm"},
    {L"EE.Disasm.COP0", L"COP0", L"Disasm"},
    {L"EE.Disasm.FPU", L"COP1/FPU", L"Disasm"},
    {L"EE.Disasm.VUmacro", L"COP2/VUmacro", L"Disasm"},
    {L"EE.Disasm.Cache", L"Cache", L"Disasm"},
    {L"EE.Registers.HwRegs", L"Hardware Regs", L"Registers"},
    {L"EE.Registers.UnknownRegs", L"Unknown Regs", L"Registers"},
    {L"EE.Registers.DmaRegs", L"DMA Regs", L"Registers"},
    {L"EE.Registers.IPU", L"IPU", L"Registers"},
    {L"EE.GIFtags", L"GIFtags", L"EE Logs"},
    {L"EE.VIFcodes", L"VIFcodes", L"EE Logs"},
    {L"EE.Events.DmaCtrl", L"DMA Controller", L"Events"},
    {L"EE.Events.Counters", L"Counters", L"Events"},
    {L"EE.Events.MFIFO", L"Scratchpad MFIFO", L"Events"},
    {L"EE.Events.VIF", L"VIF", L"Events"},
    {L"EE.Events.GIF", L"GIF", L"Events"},
    {L"IOP.Bios", L"Bios", L"IOP Logs"},
    {L"IOP.Memorycards", L"Memorycards", L"IOP Logs"},
    {L"IOP.Pad", L"Pad", L"IOP Logs"},
    {L"IOP.Disasm.R3000A", L"R3000A Core", L"Disasm"},
    {L"IOP.Disasm.COP2/GPU", L"COP2", L"Disasm"},
    {L"IOP.Disasm.Memory", L"Memory", L"Disasm"},
    {L"IOP.Registers.HwRegs", L"Hardware Regs", L"Registers"},
    {L"IOP.Registers.UnknownRegs", L"Unknown Regs", L"Registers"},
    {L"IOP.Registers.DmaRegs", L"DMA Regs", L"Registers"},
    {L"IOP.Events.DmaCrl", L"DMA Controller", L"Events"},
    {L"IOP.Events.Counters", L"Counters", L"Events"},
    {L"IOP.Events.CDVD", L"CDVD", L"Events"},
};

// Looks at the immediate parent only, so a box in a sub-group gives "Disasm" or "Registers", not
// the "EE Logs" or "IOP Logs" around it.
wxString containerTitle(wxWindow& box)
{
    if (auto* group = dynamic_cast<CheckableGroupBox*>(box.GetParent()))
        return group->GetCheckBox().GetLabel();
    return wxEmptyString;
}

// The stored switch: "enabled" or "disabled"; a "/" in a short name makes a sub-group, as every
// key of the settings file does.
wxString storedSource(wxConfigBase& file, const wxString& key)
{
    // The default differs from both stored words, so an absent key cannot pass for "disabled".
    return file.Read(L"/TraceLogSources/" + key, L"(missing)");
}

// Parses the file anew at each call, so a value counts only once it has been written to disk, not
// while it merely sits in the application's own config object.
wxString storedSource(const wxString& path, const wxString& key)
{
    wxFileConfig file(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    return storedSource(file, key);
}
} // namespace

// The sources' switches live outside appConfig, so resetSettings() does not reach them; this
// fixture turns them off before and after each test.
class TraceLogDialogTest : public CoreSettingsFixture
{
protected:
    // Null while no dialog is open. A test that closes the dialog through OK or Cancel must clear
    // this itself, or closeTrace() would destroy the dialog a second time.
    Dialogs::TraceLogDialog* trace = nullptr;
    TraceLogsPanel* panel = nullptr;

    void SetUp() override
    {
        CoreSettingsFixture::SetUp();
        for (size_t i = 0; i < TraceLogSourceCount; ++i)
            TraceLogSourceAt(i)->Enabled = false;
    }
    void TearDown() override
    {
        // The dialog goes first, while the config object and core thread that the base TearDown()
        // takes away are still in place.
        closeTrace();
        for (size_t i = 0; i < TraceLogSourceCount; ++i)
            TraceLogSourceAt(i)->Enabled = false;
        CoreSettingsFixture::TearDown();
    }
    void openTrace()
    {
        trace = new Dialogs::TraceLogDialog(nullptr);
        trace->Show();
        settle();
        settle();
        for (wxWindow* child : trace->GetChildren())
            if ((panel = dynamic_cast<TraceLogsPanel*>(child)))
                break;
        ASSERT_NE(panel, nullptr);
    }
    void closeTrace()
    {
        if (trace)
            trace->Destroy();
        trace = nullptr;
        // Runs even with no dialog left: Destroy() on a top-level window only queues the deletion,
        // and the event loop has to turn for it to happen.
        settle();
    }
};

TEST_F(TraceLogDialogTest, EverySourceBoxReachesItsSourceAndItsKey)
{
    startMachine();
    openTrace();
    EXPECT_EQ(trace->GetTitle(), L"Trace Logging");
    EXPECT_EQ(trace->GetName(), L"Dialog:TraceLogSettings");
    for (size_t i = 0; i < TraceLogSourceCount; ++i)
    {
        const SourceRow& row = sourceRows[i];
        SCOPED_TRACE(testing::Message() << i << " " << wxString(row.key));
        pxDescribedCheck& box = panel->SourceBox(i);
        EXPECT_EQ(box.GetCheckBox().GetLabel(), row.label);
        EXPECT_EQ(containerTitle(box), row.parentTitle);
        // Only source 0 is expected to have an empty tip; for the others both sides must be false.
        EXPECT_EQ(box.GetCheckBox().GetToolTipText().empty(), i == 0) << "tool tips from the descriptions";

        // The event goes straight to the box's handlers, so this works even on a box greyed by its
        // group. One box is clicked per Apply, and earlier ones stay on, so a box wired to another
        // source fails at its own row.
        clickCheck(box);
        clickButton(*trace, wxID_APPLY);
        settle();
        EXPECT_TRUE(TraceLogSourceAt(i)->Enabled);
        EXPECT_EQ(storedSource(settingsPath(), row.key), L"enabled");
    }
}

TEST_F(TraceLogDialogTest, MasterAndGroupTitlesReachTheCoreAndKeepOtherBits)
{
    appConfig->EmuOptions.Trace.EE.bitset = 0x30 | 0x1 | 0x2; // bits above 3 belong to no box
    appConfig->EmuOptions.Trace.IOP.bitset = 0xF;
    startMachine();
    ApplyAppSettings(nullptr);
    openTrace();

    // Master off: both groups grey, Misc stays usable.
    EXPECT_FALSE(panel->EeGroup().IsEnabled());
    EXPECT_FALSE(panel->IopGroup().IsEnabled());
    EXPECT_TRUE(panel->SourceBox(0).IsEnabled());

    clickCheck(panel->MasterBox());
    EXPECT_TRUE(panel->EeGroup().IsEnabled());
    // The EE bits start as 0x33: 0x1 is the group's own title, 0x2 Disasm, 0x4 Registers and 0x8
    // Events. Registers is therefore unchecked and Disasm checked.
    EXPECT_FALSE(panel->EeGroup().GetSubGroupBox(L"Registers")->GetCheckBox().GetValue());
    EXPECT_FALSE(panel->SourceBox(8).IsEnabled()) << "inside the unchecked Registers sub-group";
    EXPECT_TRUE(panel->SourceBox(3).IsEnabled()) << "inside the checked Disasm sub-group";
    EXPECT_EQ(panel->EeGroup().GetSubGroupBox(L"General"), nullptr);

    // Titles: the IOP group off, EE events on.
    clickCheck(panel->IopGroup().GetCheckBox());
    clickCheck(panel->EeGroup().GetSubGroupBox(L"Events")->GetCheckBox());
    EXPECT_FALSE(panel->SourceBox(19).IsEnabled()) << "everything inside an unchecked group greys";
    EXPECT_FALSE(panel->IopGroup().GetSubGroupBox(L"Disasm")->IsEnabled());
    clickButton(*trace, wxID_OK);
    settle();
    // OK has closed the dialog, so TearDown() must not destroy it again.
    trace = nullptr;

    const TraceLogConfig& stored = appConfig->EmuOptions.Trace;
    EXPECT_TRUE(stored.Enabled);
    // 0x33 with Events added gives 0x3B, the two high bits untouched.
    EXPECT_EQ(stored.EE.bitset, 0x30u | 0x1 | 0x2 | 0x8);
    // Unchecking the group's title clears bit 0 alone, 0xF to 0xE: the greyed sub-groups keep
    // their own bits.
    EXPECT_EQ(stored.IOP.bitset, 0xEu);
    EXPECT_EQ(emuConfig.Trace, stored) << "the running machine's trace switches";
    EXPECT_TRUE(reloadedSettings().EmuOptions.Trace == stored);
}

TEST_F(TraceLogDialogTest, NothingIsStoredWithoutAClickAndCancelKeepsTheRecord)
{
    appConfig->EmuOptions.Trace.Enabled = true;
    openTrace();
    // Another route changes the record behind the dialog: an unclicked page must not write it back.
    appConfig->EmuOptions.Trace.Enabled = false;
    TraceLogSourceAt(4)->Enabled = true;
    clickButton(*trace, wxID_APPLY);
    EXPECT_FALSE(appConfig->EmuOptions.Trace.Enabled);
    EXPECT_TRUE(TraceLogSourceAt(4)->Enabled);

    // The tab name belongs to the emulation settings dialog, and closing this one must leave it
    // alone.
    const wxString tab = appConfig->SysSettingsTabName;
    clickCheck(panel->SourceBox(2));
    clickButton(*trace, wxID_CANCEL);
    settle();
    trace = nullptr;
    EXPECT_FALSE(TraceLogSourceAt(2)->Enabled);
    EXPECT_EQ(appConfig->SysSettingsTabName, tab);
}

TEST(TraceLogSources, MissingSectionLoadsEverySourceOffAndSavesEveryKey)
{
    const wxString path = wxGetCwd() + L"/trace-sources.ini";
    {
        wxFileConfig file(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        file.Write(L"/Other/Key", 1);
        // All start on, so a load that left the switches untouched would show.
        for (size_t i = 0; i < TraceLogSourceCount; ++i)
            TraceLogSourceAt(i)->Enabled = true;
        IniReader reader(&file);
        TraceLogSources_LoadSave(reader);
    }
    for (size_t i = 0; i < TraceLogSourceCount; ++i)
        EXPECT_FALSE(TraceLogSourceAt(i)->Enabled) << i;

    // The first and last sources are on and the rest off, so the saved file must hold both words.
    TraceLogSourceAt(0)->Enabled = true;
    TraceLogSourceAt(30)->Enabled = true;
    {
        wxFileConfig file(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        IniWriter writer(&file);
        TraceLogSources_LoadSave(writer);
    }
    wxFileConfig file(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    file.SetPath(L"/TraceLogSources");
    // Counts recursively, since the slash in "IOP.Disasm.COP2/GPU" puts that entry one group
    // deeper.
    EXPECT_EQ(file.GetNumberOfEntries(true), TraceLogSourceCount);
    for (size_t i = 0; i < TraceLogSourceCount; ++i)
        EXPECT_EQ(storedSource(file, sourceRows[i].key), i == 0 || i == 30 ? L"enabled" : L"disabled")
            << sourceRows[i].key;
    // There is no fixture here to reset the shared switches for the tests that follow.
    TraceLogSourceAt(0)->Enabled = false;
    TraceLogSourceAt(30)->Enabled = false;
}
