/*
 * Takes the plug-in manager through load, init, open, close, shutdown and unload with the kit's
 * libraries and compares the calls they log with the expected order. The tests usually empty the
 * log with kitReset just before the step under test, so that the assertions see that step alone.
 * Failures are described as BrokenCase rows, which expectBroken compares with the exception that
 * arrives. Entry points and the IOP interrupt handlers are process-wide variables, so the loops
 * that open plug-ins also close, shut down and unload them before the next row.
 */
#include <memory>
#include <typeinfo>

#include "PluginKitFixture.h"
#include "common/src/Utilities/WxTestSupport.h"

using PluginManager = PluginKitTest;

TEST_F(PluginManager, LifecycleRunsInKindOrderAndClosesInReverse)
{
    // Both folders are set before a library is loaded, so the manager has to keep them and send
    // them from Load.
    plugins.SetLogFolder(L"/logs");
    plugins.SetSettingsFolder(L"/inis/");
    loadKit();
    EXPECT_TRUE(plugins.AreLoaded());
    EXPECT_TRUE(
        loggedInOrder({"GS:PS2EsetEmuVersion TAVRO 0x00090700", "PAD:PS2EsetEmuVersion TAVRO 0x00090700",
                       "DEV9:PS2EsetEmuVersion TAVRO 0x00090700"}));
    EXPECT_EQ(stageCalls({"test"}), inKindOrder({"test"}));
    // The log folder was given without a trailing separator and arrives with one, while the
    // settings folder keeps the one it had.
    EXPECT_TRUE(
        loggedInOrder({"CDVDnewDiskCB " + fnText(cdvdNewDiscCallback), "GSsetLogDir /logs/",
                       "DEV9setLogDir /logs/", "GSsetSettingsDir /inis/", "DEV9setSettingsDir /inis/"}));

    kitReset();
    plugins.Open();
    // inKindOrder finishes one suffix before it starts the next, so this also demands that the
    // last init, DEV9init, comes before the first open, GSopen.
    EXPECT_EQ(stageCalls({"init", "open"}), inKindOrder({"init", "open"}));
    EXPECT_TRUE(loggedInOrder({"PADinit 3"}));
    EXPECT_EQ(plugins.mcdOpens, 1);
    for (int id = 0; id < PluginId_Count; ++id)
        EXPECT_TRUE(plugins.IsOpen(PluginsEnum(id))) << kitKinds[id];

    // Everything open already: nothing is initialised or opened again, the cards stay as they are.
    kitReset();
    plugins.Open();
    EXPECT_EQ(kitCallCount(), 0);
    EXPECT_EQ(plugins.mcdOpens, 1);

    plugins.Close();
    EXPECT_EQ(stageCalls({"close"}), inKindOrder({"close"}, true));
    EXPECT_EQ(plugins.mcdCloses, 1);
    EXPECT_FALSE(plugins.AreAnyOpen());

    // Nothing open: closing again logs nothing; a new open cycle opens the cards once more.
    calls().clear();
    plugins.Close();
    // calls() is the recorded console output here, not the kit's log: a Close with nothing open
    // prints nothing.
    EXPECT_TRUE(calls().empty());
    plugins.Open();
    EXPECT_EQ(plugins.mcdOpens, 2);
    plugins.Close();

    kitReset();
    EXPECT_TRUE(plugins.Shutdown());
    EXPECT_EQ(stageCalls({"shutdown"}), inKindOrder({"shutdown"}, true));
    EXPECT_FALSE(plugins.AreAnyInitialized());
    EXPECT_EQ(memcardPlugin, nullptr);
}

TEST_F(PluginManager, OpenHooksHandTheDevicesTheirCallbacks)
{
    loadKit();
    plugins.Open();
    // The devices are handed the address of gsWindowHandle, not the handle stored in it, so the
    // expected text is made from that address.
    const std::string window = ptrText(&gsWindowHandle);
    // The GS gets its register copy and a callback before it opens.
    const int gsOpen = firstCallStarting("GSopen " + window + " TAVRO 1");
    EXPECT_LT(firstCallStarting("GSsetBaseMem "), gsOpen);
    EXPECT_LT(firstCallStarting("GSirqCallback "), gsOpen);
    // A call that was not logged has index -1, which would also pass as smaller than gsOpen; this
    // check rules that out for GSsetBaseMem.
    EXPECT_GE(firstCallStarting("GSsetBaseMem "), 0);
    // SPU2, USB, FW and DEV9 get their callbacks after their own open, whereas the CDVD gets its
    // disc callback before it. Other calls may lie in between, since loggedInOrder searches
    // onwards from the last match.
    EXPECT_TRUE(
        loggedInOrder({"GSopen " + window + " TAVRO 1", "PADopen " + window, "SPU2open " + window,
                       "SPU2irqCallback " + fnText(iopSpu2Interrupt) + " " + fnText(iopDma4Done) + " " +
                           fnText(iopDma7Done),
                       "SPU2setDMABaseAddr 0x0", "SPU2setClockPtr " + ptrText(&iopRegs.cycle),
                       "CDVDnewDiskCB " + fnText(cdvdNewDiscCallback), "CDVDopen (null)", "USBopen " + window,
                       "USBirqCallback " + fnText(iopUsbCallback), "USBirqHandler", "FWopen " + window,
                       "FWirqCallback " + fnText(iopFwInterrupt), "DEV9open " + window,
                       "DEV9irqCallback " + fnText(iopDev9Callback), "DEV9irqHandler"}));
    EXPECT_EQ(cdvdSource, &cdvdPluginSource);

    ASSERT_TRUE(iopDev9Handler && iopUsbHandler);
    EXPECT_EQ(iopDev9Handler(), 1);
    EXPECT_EQ(iopUsbHandler(), 1);
    // Both handlers return 1, so it is the log that shows that the pointers lead into the DEV9 and
    // USB libraries and are not swapped.
    EXPECT_TRUE(loggedInOrder({"DEV9 irq handler", "USB irq handler"}));

    plugins.Close();
    plugins.Shutdown();
    plugins.Unload();
    // The handlers are code inside the libraries, so after Unload the pointers would dangle unless
    // they are cleared.
    EXPECT_EQ(iopDev9Handler, nullptr);
    EXPECT_EQ(iopUsbHandler, nullptr);
    for (int id = 0; id < PluginId_Count; ++id)
        EXPECT_TRUE(kindUnbound(PluginsEnum(id))) << kitKinds[id];
}

// A GS with GSopen is opened first, and closing it alone takes the pad down before it. One with
// GSopen2 is opened after the other kinds and closes without touching the pad.
TEST_F(PluginManager, GsOpenWaitAndGsCloseFollowWhetherTheGsHasGsopen2)
{
    struct Case
    {
        const char* gsLibrary;
        std::vector<std::string> opens;
        std::vector<std::string> gsClose; // closing the GS alone
    };
    const Case cases[] = {
        {"kit_gs",
         {"GSopen", "PADopen", "SPU2open", "CDVDopen", "USBopen", "FWopen", "DEV9open"},
         {"PADclose", "GSclose"}},
        {"kit_gs_open2",
         {"PADopen", "SPU2open", "CDVDopen", "USBopen", "FWopen", "DEV9open", "GSopen2"},
         {"GSclose"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.gsLibrary);
        loadKit("", PluginId_GS, kitFile(c.gsLibrary));
        kitReset();
        plugins.Open();
        std::vector<std::string> opens = stageCalls({"open", "open2"});
        EXPECT_EQ(opens, c.opens);

        kitReset();
        plugins.Close(PluginId_GS);
        EXPECT_EQ(stageCalls({"close"}), c.gsClose);
        // A single entry in gsClose means that GSclose came alone and the pad must still be open;
        // with two, PADclose preceded it and the pad must be closed.
        EXPECT_EQ(plugins.IsOpen(PluginId_PAD), c.gsClose.size() == 1);
        EXPECT_FALSE(plugins.IsOpen(PluginId_GS));
        plugins.Close();
        plugins.Shutdown();
        plugins.Unload();
    }
}

TEST_F(PluginManager, ReplacingAnOpenedLibraryDropsItsInterruptHandler)
{
    const struct
    {
        PluginsEnum kind;
        // A reference, so that the checks see the global's current value; a copy would keep what
        // it held when the table was built.
        PluginIrqHandler& handler;
    } cases[] = {{PluginId_DEV9, iopDev9Handler}, {PluginId_USB, iopUsbHandler}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(kitKinds[c.kind]);
        loadKit();
        plugins.Open();
        ASSERT_NE(c.handler, nullptr);
        // The handler came from the library that goes: the new one hands out its own when opened.
        plugins.Load(c.kind, kitKindFile(c.kind, "_bare"));
        EXPECT_EQ(c.handler, nullptr);
        kitReset();
        plugins.Open();
        ASSERT_NE(c.handler, nullptr);
        EXPECT_EQ(c.handler(), 1);
        plugins.Close();
        plugins.Shutdown();
        plugins.Unload();
    }
}

// An open library can go through Unload or by being replaced, and the manager must then stop
// treating the kind as open. Otherwise the next Open would skip the new GS.
TEST_F(PluginManager, AGsLibraryThatGoesWhileOpenLeavesItsSuccessorToBeOpened)
{
    const struct
    {
        const char* name;
        bool unloadAll; // else the GS alone is replaced
    } cases[] = {{"unloaded", true}, {"replaced", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        loadKit();
        plugins.Open();
        if (c.unloadAll)
        {
            plugins.Unload();
            loadKit();
        }
        else
            plugins.Load(PluginId_GS, kitFile("kit_gs_iface5"));
        kitReset();
        plugins.Open();
        // The new library gets what the GS receives before it opens, then its open.
        const int setBaseMem = firstCallStarting("GSsetBaseMem ");
        // The comparisons start at an index of at least 0 and rise strictly, so they prove
        // presence as well as order: a missing call gives -1 and breaks the chain.
        const int irqCallback = firstCallStarting("GSirqCallback ");
        EXPECT_GE(setBaseMem, 0);
        EXPECT_GT(irqCallback, setBaseMem);
        EXPECT_GT(firstCallStarting("GSopen "), irqCallback);
        EXPECT_TRUE(plugins.IsOpen(PluginId_GS));
        plugins.Close();
        plugins.Shutdown();
        plugins.Unload();
    }
}

namespace
{
// The exception class a case expects; checkBroken demands that this class matches and the other
// two do not.
enum class Thrown
{
    LoadError,
    InitError,
    OpenError,
};

struct BrokenCase
{
    PluginsEnum kind;
    const char* library; // kit library; "" for an empty name, "-" for a file that is no library
    // Null when the library is broken by itself; otherwise the key under which kitSetResult makes
    // an intact library answer with result.
    const char* resultKey;
    int result;
    Thrown thrown;
    std::wstring diag;
    std::wstring user;
};

const wchar_t notTavro[] = L" plugin is not a TAVRO plugin, or is for an older unsupported version of TAVRO.";

void checkBroken(const Exception::BaseException& ex, const BrokenCase& c, const wxString& file)
{
    const auto* pluginError = dynamic_cast<const Exception::PluginError*>(&ex);
    ASSERT_NE(pluginError, nullptr);
    EXPECT_EQ(pluginError->PluginId, c.kind);
    const bool isLoadError = dynamic_cast<const Exception::PluginLoadError*>(&ex) != nullptr;
    EXPECT_EQ(isLoadError, c.thrown == Thrown::LoadError);
    EXPECT_EQ(dynamic_cast<const Exception::PluginInitError*>(&ex) != nullptr, c.thrown == Thrown::InitError);
    EXPECT_EQ(dynamic_cast<const Exception::PluginOpenError*>(&ex) != nullptr, c.thrown == Thrown::OpenError);
    // Load errors end with a blank line and the path, so the expected texts in the table leave it
    // out. Init and open errors have no such tail.
    const wxString tail = isLoadError ? L"\n\n" + file : wxString();
    EXPECT_EQ(ex.DiagnosticText(), c.diag + tail);
    EXPECT_EQ(ex.UserText(), c.user + tail);
}

// A fresh log with the case's result override.
void armCase(const BrokenCase& c)
{
    kitReset();
    if (c.resultKey)
        kitSetResult(c.resultKey, c.result);
}

// Runs the action and expects it to throw. ADD_FAILURE records a miss without ending the loop over
// the cases, and catching by reference keeps the derived class for checkBroken.
template <typename Fn>
void expectBroken(const BrokenCase& c, const wxString& file, Fn action)
{
    try
    {
        action();
        ADD_FAILURE() << "no failure";
    }
    catch (const Exception::BaseException& ex)
    {
        checkBroken(ex, c, file);
    }
}
} // namespace

TEST_F(PluginManager, BrokenLibrariesFailWithTheirKindsNameAndBindNothing)
{
    TempFolder temp;
    ASSERT_TRUE(temp.IsOk());
    const wxString notALibrary = temp / L"notalib.so";
    ASSERT_TRUE(writeTextFile(notALibrary, "not an ELF file"));

    // The rows differ in how far loading gets. An empty name is reported as an init error and so
    // carries no path, although it is thrown by Load. The last row uses an intact library whose
    // PADtest is made to answer 5, and that code appears in the diagnostic text.
    const BrokenCase cases[] = {
        {PluginId_PAD, "", nullptr, 0, Thrown::InitError, L"Empty plugin filename",
         L"PAD plugin failed to initialize.  Your system may have insufficient memory or resources needed."},
        {PluginId_GS, "kit_nosuch", nullptr, 0, Thrown::LoadError,
         L"The configured GS plugin file was not found", L"The configured GS plugin file was not found"},
        {PluginId_SPU2, "-", nullptr, 0, Thrown::LoadError,
         L"The configured SPU2 plugin file is not a valid dynamic library",
         L"The configured SPU2 plugin file is not a valid dynamic library"},
        {PluginId_CDVD, "kit_cdvd_noversion", nullptr, 0, Thrown::LoadError,
         L"CDVD plugin init failed: Method binding failure on GetLibName or GetLibVersion2.",
         std::wstring(L"The configured CDVD") + notTavro},
        {PluginId_PAD, "kit_pad_noname", nullptr, 0, Thrown::LoadError,
         L"PAD plugin init failed: PS2EgetLibName returned no name.",
         std::wstring(L"The configured PAD") + notTavro},
        {PluginId_DEV9, "kit_dev9_noshutdown", nullptr, 0, Thrown::LoadError,
         L"\nMethod binding failure on: DEV9shutdown\n", std::wstring(L"Configured") + notTavro},
        {PluginId_SPU2, "kit_spu2_nowrite", nullptr, 0, Thrown::LoadError,
         L"\nSPU2 plugin init error; Method binding failed: SPU2write\n",
         L"Configured SPU2 plugin is not a valid TAVRO plugin, or is for an older unsupported version of "
         L"TAVRO."},
        // A library of another kind lacks the kind's entry points.
        {PluginId_FW, "kit_usb", nullptr, 0, Thrown::LoadError, L"\nMethod binding failure on: FWinit\n",
         std::wstring(L"Configured") + notTavro},
        {PluginId_PAD, "kit_pad", "PADtest", 5, Thrown::LoadError, L"Plugin Test failure, return code: 5",
         L"The plugin reports that your hardware or software/drivers are not supported."},
    };
    for (const BrokenCase& c : cases)
    {
        SCOPED_TRACE(c.library);
        armCase(c);
        const std::string library = c.library;
        const wxString file = library.empty() ? wxString() : library == "-" ? notALibrary : kitFile(library);
        expectBroken(c, file, [&] { plugins.Load(c.kind, file); });
        EXPECT_FALSE(plugins.IsLoaded(c.kind));
        // A library that lacks just one entry point, such as SPU2write, still has others to find,
        // and none of those may stay bound after the failure.
        EXPECT_TRUE(kindUnbound(c.kind));
    }
}

TEST_F(PluginManager, FailingInitOrOpenNamesItsKind)
{
    const BrokenCase cases[] = {
        {PluginId_FW, "kit_fw_failinit", nullptr, 0, Thrown::InitError, L"FW plugin initialization failed!",
         L"FW plugin failed to initialize.  Your system may have insufficient memory or resources needed."},
        {PluginId_DEV9, "kit_dev9_failopen", nullptr, 0, Thrown::OpenError, L"DEV9 plugin failed to open!",
         L"DEV9 plugin failed to open.  Your computer may have insufficient resources, or incompatible "
         L"hardware/drivers."},
        {PluginId_GS, "kit_gs", "GSopen", -1, Thrown::OpenError, L"GS plugin failed to open!",
         L"GS plugin failed to open.  Your computer may have insufficient resources, or incompatible "
         L"hardware/drivers."},
    };
    for (const BrokenCase& c : cases)
    {
        SCOPED_TRACE(c.library);
        armCase(c);
        loadKit("", c.kind, kitFile(c.library));
        // Open also initialises, so the failing init and the failing opens surface from this same
        // call. These errors carry no path, hence the empty file name.
        expectBroken(c, wxString(), [&] { plugins.Open(); });
        if (c.thrown == Thrown::InitError)
        {
            EXPECT_FALSE(plugins.IsInitialized(c.kind));
            EXPECT_TRUE(plugins.IsInitialized(PluginId_USB)); // the kinds before it
        }
        // A kind that did not open is neither taken for open nor closed; the next Open retries it.
        EXPECT_FALSE(plugins.IsOpen(c.kind));
        kitReset();
        plugins.Close();
        // The log was emptied before Close, so -1 means that the failed kind got no close call
        // while the manager closed the rest.
        EXPECT_EQ(firstCallStarting(std::string(kitKinds[c.kind]) + "close"), -1);
        plugins.Shutdown();
        plugins.Unload();
    }
}

TEST_F(PluginManager, AFailedLoadLeavesThePreviousLibraryBound)
{
    plugins.Load(PluginId_SPU2, kitKindFile(PluginId_SPU2));
    // The bound address is kept to show that the failed load neither cleared nor replaced
    // SPU2open; the name below must still be the old library's too.
    const _PS2EdeviceOpen bound = SPU2open;
    ASSERT_NE(bound, nullptr);
    EXPECT_THROW(plugins.Load(PluginId_SPU2, kitFile("kit_spu2_nowrite")), Exception::PluginLoadError);
    EXPECT_EQ(SPU2open, bound);
    EXPECT_EQ(plugins.GetName(PluginId_SPU2), L"Kit SPU2");

    plugins.Unload(PluginId_SPU2);
    EXPECT_TRUE(kindUnbound(PluginId_SPU2));
}

TEST_F(PluginManager, KindsBoundOneByOneGetThePadArgumentButNoMemoryCards)
{
    for (int id = 0; id < PluginId_Count; ++id)
        plugins.Load(PluginsEnum(id), kitKindFile(PluginsEnum(id)));

    // Load (one) leaves the component library unset: the instance cannot be made.
    try
    {
        plugins.Init();
        ADD_FAILURE() << "initialised";
    }
    catch (const Exception::PluginInitError& ex)
    {
        EXPECT_EQ(ex.PluginId, PluginId_Mcd);
        EXPECT_EQ(ex.DiagnosticText(), L"Internal Memorycard Plugin failed to initialize.");
    }
    // The pad was initialised before the memory cards failed, so its argument is in the log even
    // though Init threw.
    EXPECT_TRUE(loggedInOrder({"PADinit 3"}));

    // A component that yields no instance fails the same way.
    static const McdComponentLibraryApi failing = {[](u32) -> McdComponentApi* { return nullptr; },
                                                   [](McdComponentApi*) {}};
    plugins.Shutdown();
    // UseMcdLibrary stores the bare pointer, so the table is static and outlives the test body;
    // TearDown still uses the manager.
    plugins.UseMcdLibrary(&failing);
    EXPECT_THROW(plugins.Init(), Exception::PluginInitError);
}

TEST_F(PluginManager, UnloadingInitialisedPluginsWarnsAndSkipsShutdown)
{
    loadKit();
    plugins.Init();
    kitReset();
    plugins.Unload();
    EXPECT_TRUE(consoleHas(L"(SysCorePlugins) Warning: Unloading plugins prior to shutdown!"));
    EXPECT_TRUE(stageCalls({"shutdown"}).empty());
    EXPECT_FALSE(plugins.AreAnyLoaded());
}

TEST_F(PluginManager, FoldersGetOneSeparatorAndReachEveryLoadedLibrary)
{
    loadKit();
    const struct
    {
        const wchar_t* folder;
        const char* sent; // null: nothing is sent
    } cases[] = {
        {L"/a/b", "/a/b/"},
        {L"/a/b/", "/a/b/"},
        {L"/a/b", "/a/b/"}, // the same folder again
        {L"", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(wxString(c.folder).utf8_str().data());
        kitReset();
        plugins.SetSettingsFolder(c.folder);
        plugins.SetLogFolder(c.folder);
        plugins.SendSettingsFolder();
        plugins.SendLogFolder();
        if (!c.sent)
        {
            // An empty folder replaces the earlier one and is not sent, so the path of the
            // previous row must not show up again.
            EXPECT_EQ(kitCallCount(), 0);
            continue;
        }
        // Set and Send together produce one call per kind and folder; a second one would make the
        // lists differ.
        EXPECT_EQ(stageCalls({"setSettingsDir", "setLogDir"}), inKindOrder({"setSettingsDir", "setLogDir"}));
        EXPECT_TRUE(
            loggedInOrder({std::string("GSsetSettingsDir ") + c.sent, std::string("GSsetLogDir ") + c.sent}));
    }
}

TEST_F(PluginManager, KeyEventsReachEveryLibraryButThePad)
{
    loadKit();
    kitReset();
    EXPECT_FALSE(plugins.KeyEvent(keyEvent{5, 1}));
    EXPECT_EQ(kitCalls(),
              (std::vector<std::string>{"GSkeyEvent 5 1", "SPU2keyEvent 5 1", "CDVDkeyEvent 5 1",
                                        "USBkeyEvent 5 1", "FWkeyEvent 5 1", "DEV9keyEvent 5 1"}));
    plugins.Configure(PluginId_FW);
    EXPECT_EQ(kitCalls().back(), "FWconfigure");
}

TEST_F(PluginManager, NamesAndVersionsComeFromTheIdentityExports)
{
    EXPECT_EQ(plugins.GetName(PluginId_GS), L"Unloaded Plugin");
    EXPECT_EQ(plugins.GetVersion(PluginId_GS), L"0.0");

    // The loader checks neither the type mask nor the interface version: an interface-5 GS loads.
    loadKit("", PluginId_GS, kitFile("kit_gs_iface5"));
    for (int id = 0; id < PluginId_Count; ++id)
    {
        SCOPED_TRACE(kitKinds[id]);
        EXPECT_EQ(plugins.GetName(PluginsEnum(id)), wxString(L"Kit ") + kitKinds[id]);
        EXPECT_EQ(plugins.GetVersion(PluginsEnum(id)), L"2.3.1");
        // The type mask in the query comes from the manager's own table, so a library is asked
        // about the kind it was loaded as.
        EXPECT_TRUE(loggedInOrder({std::string(kitKinds[id]) + ":PS2EgetLibVersion2 " +
                                   std::to_string(pluginTypeTable[id].typemask)}));
    }
}
