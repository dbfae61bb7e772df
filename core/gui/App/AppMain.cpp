// The application object: construction, the start-up sequence, the windows it opens and the
// objects it owns for the machine.

#include "App.h"

#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>

#include "AppCommandLine.h"
#include "AppCoreThread.h"
#include "AppCorePlugins.h"
#include "Dialogs/AppDialogs.h"
#include "AppGameDatabase.h"
#include "Dialogs/ConfirmationDialogs.h"
#include "Windows/ConsoleLogger.h"
#include "GS/MTGS.h"
#include "Windows/MainFrame.h"
#include "Windows/RecentIsoList.h"
#include "Dialogs/MessageBoxes.h"
#include "SettingsFile.h"
#include "StdRedirect.h"
#include "System/CpuProviderPack.h"
#include "System/VmMemorySet.h"
#include "Utilities/HostMemory.h"
#include "Utilities/Path.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/Timer.h"
#include "Utilities/Translation.h"
#include "WindowsServices.h"
#include "cpudetect.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxDialogWithHelpers.h"

namespace
{
// What main reserved before the GUI library mapped memory; the application takes them over.
std::unique_ptr<VmMemorySet>& earlyVmMemory()
{
    // Built on first use, so it exists however early ReserveHostAddressMap is called.
    static std::unique_ptr<VmMemorySet> memory;
    return memory;
}

std::unique_ptr<SysCpuProviderPack>& earlyCpuProviders()
{
    static std::unique_ptr<SysCpuProviderPack> pack;
    return pack;
}
} // namespace

void ReserveHostAddressMap()
{
    // Each part is tested on its own, so a repeated call keeps what is already held. Once the
    // application has taken a part over, its holder is null again and a further call would reserve
    // a second one.
    if (!earlyVmMemory())
    {
        earlyVmMemory() = std::make_unique<VmMemorySet>();
        earlyVmMemory()->ReserveAll();
    }
    if (!earlyCpuProviders())
        earlyCpuProviders() = std::make_unique<SysCpuProviderPack>();
}

void ReleaseHostAddressMap()
{
    // Frees what the application did not take over: a holder that was moved from is null, and
    // resetting it does nothing.
    earlyCpuProviders().reset();
    earlyVmMemory().reset();
}

wxString FormatWithAppName(const wxString& text)
{
    wxString result = text;
    // This is a plain text replacement, not printf formatting, so other percent signs in a
    // translated text stay as they are. "%s Critical Error" becomes "TAVRO Critical Error", with
    // or without an application object.
    result.Replace(L"%s", wxTheApp ? wxTheApp->GetAppName() : wxString(L"TAVRO"));
    return result;
}

// --------------------------------------------------------------------------------------
//  Construction
// --------------------------------------------------------------------------------------

void TavroAppMethodEvent::Invoke()
{
    if (m_Method)
        if (TavroApp* app = tavroApp())
            (app->*m_Method)();
}

TavroApp::TavroApp()
{
    SetAppName(L"TAVRO");
    BuildCommandHash();
}

TavroApp::~TavroApp()
{
    AssertHandler = nullptr;
    // The machine's pointers go before what they point at.
    if (appCpuProviderPack == CpuProviders.get())
        appCpuProviderPack = nullptr;
    // The comparison leaves the global alone when it points at a set this object does not own.
    if (appVmMemory == VmMemory.get())
        appVmMemory = nullptr;
}

void TavroApp::EnsureStdRedirects()
{
    if (!StdoutRedirect)
        StdoutRedirect = StdRedirect_Create(stdout);
    if (!StderrRedirect)
        StderrRedirect = StdRedirect_Create(stderr);
}

bool TavroApp::PostAppMethod(FnPtr_TavroApp method)
{
    // False means nothing was posted, because the caller is already on the GUI thread and can do
    // the work itself. ReserveCoreResources and OpenMainFrame use this as a guard: called on
    // another thread they queue themselves and return, and the queued call then gets false here
    // and runs the body.
    if (wxIsGuiThread())
        return false;
    AddPendingEvent(TavroAppMethodEvent(method));
    return true;
}

bool TavroApp::PostAppMethodSync(FnPtr_TavroApp method)
{
    // False has the same meaning as in PostAppMethod: the caller must make the call itself.
    if (wxIsGuiThread())
        return false;
    TavroAppMethodEvent evt(method);
    InvokeActionSync(evt);
    return true;
}

void TavroApp::PostIdleAppMethod(FnPtr_TavroApp method)
{
    // Unlike PostAppMethod this also queues when called on the GUI thread, so GUI code can put off
    // a step of its own.
    QueueIdleEvent(TavroAppMethodEvent(method));
}

void TavroApp::PostMenuExit() const
{
    wxWindow* main = wxWindow::FindWindowById(MainFrameId);
    if (!main)
        return;
    wxCommandEvent evt(wxEVT_MENU, wxID_EXIT);
    // On the GUI thread the exit command is handled before this returns. From another thread it is
    // queued, since window handlers have to run on the GUI thread.
    if (wxIsGuiThread())
        main->GetEventHandler()->ProcessEvent(evt);
    else
        main->GetEventHandler()->AddPendingEvent(evt);
}

VmMemorySet& TavroApp::GetVmMemory()
{
    // Moving the pointer hands over the same object, so the addresses main reserved stay valid and
    // ReleaseHostAddressMap finds nothing left to free. The global is set in the same step, so it
    // is null until the first call.
    if (!VmMemory)
    {
        // Normally main reserved it before the GUI library started.
        if (earlyVmMemory())
            VmMemory = std::move(earlyVmMemory());
        else
        {
            VmMemory = std::make_unique<VmMemorySet>();
            VmMemory->ReserveAll();
        }
        appVmMemory = VmMemory.get();
    }
    return *VmMemory;
}

// --------------------------------------------------------------------------------------
//  Start-up
// --------------------------------------------------------------------------------------

bool TavroApp::OnInit()
{
    SelectConsoleWriter();
    Console.WriteLine(L"Interface is initializing.  Entering TavroApp::OnInit!");
    initTickFrequency();

    AssertHandler = AppAssertHandler;
    HostCommitFailureHook = growRecompilerCaches;

    // The configuration has to exist before the steps below, which write start-up options into it.
    delete appConfig;
    appConfig = new AppConfig;
    wxInitAllImageHandlers();

    Console.WriteLine(L"Command line parsing...");
    // The base parses the command line and installs the wait hooks and the idle machinery.
    if (!wxAppWithHelpers::OnInit())
        return false;
    Console.WriteLine(L"Command line parsed!");

    wxLocale::AddCatalogLookupPathPrefix(wxGetCwd());

    // Bound to the id 8030, so key events with other ids do not reach this handler.
    Bind(wxEVT_KEY_DOWN, &TavroApp::OnEmuKeyDown, this, 8030);
    Bind(wxEVT_DESTROY, &TavroApp::OnWindowDestroyed, this);
    if (!RecentIsoList)
        RecentIsoList = std::make_unique<RecentIsoMenuSet>();

    // The order matters here: the settings are established before the log window, the recompilers
    // and the main frame use them, and the memory and CPU providers are in place before a boot is
    // requested. The failures caught below run CleanupOnExit and return false, which makes
    // wxWidgets end the program without entering the main loop.
    try
    {
        InitDefaultGlobalAccelerators();
        // The plug-in manager opens the GS through the GS thread from now on.
        corePlugins->SetGsThread(&mtgsThreadLink);
        // SetActiveTarget returns the previous log target, which now belongs to the caller and has
        // to be deleted.
        delete wxLog::SetActiveTarget(new ConsoleLogTarget);
        EnableMMCSS();
        SysExecutorThread.Start();
        DetectCpuAndUserMode();

        // The timer gets an id of its own so that the binding below receives its ticks and not
        // those of other timers.
        TerminationTimer = std::make_unique<wxTimer>(this, wxWindow::NewControlId());
        Bind(wxEVT_TIMER, &TavroApp::OnTerminationTimer, this, TerminationTimer->GetId());
        // By default wxWidgets leaves the main loop when the last top-level window is deleted, but
        // the program can also run without a main frame.
        SetExitOnFrameDelete(false);

        if (startupOptions.ForceConsole)
            appConfig->ProgLogBox.Visible = true;
        OpenProgramLog();
        ReserveCoreResources();
        if (startupOptions.UseGui)
            OpenMainFrame();

        (new GameDatabaseLoaderThread)->Start();

        if (startupOptions.BootRequested)
            BootFromCommandLine();
        // An exit asked for during the start-up (a signal) ends the main loop at its first tick.
        if (Exiting && !TerminationTimer->IsRunning())
            TerminationTimer->Start(500);
    }
    catch (const Exception::StartupAborted& ex)
    {
        // Cancelling a wizard is the user's own decision, so it is logged without a message box.
        Console.WriteWarning(L"%s", ex.DiagnosticText().wc_str());
        CleanupOnExit();
        return false;
    }
    catch (const Exception::HardwareDeficiency& ex)
    {
        Popup::Alert(ex.UserText() + L"\n\n" + FormatWithAppName(_("Press OK to close %s.")),
                     _("TAVRO Error: Hardware Deficiency"));
        CleanupOnExit();
        return false;
    }
    catch (const Exception::RuntimeError& ex)
    {
        Console.WriteError(L"%s", ex.DiagnosticText().wc_str());
        Popup::Alert(ex.UserText() + L"\n\n" + FormatWithAppName(_("Press OK to close %s.")),
                     FormatWithAppName(_("%s Critical Error")));
        CleanupOnExit();
        return false;
    }
    return true;
}

void TavroApp::BootFromCommandLine()
{
    appConfig->EmuOptions.EnableFastBoot = !startupOptions.FullBoot;
    // The source booted is the current one, for the status bar, the CDVD menu and a reboot.
    appConfig->CdvdSource = startupOptions.CdvdSource;
    // An empty tray (--nodisc, or an ELF without a disc) leaves the configured image alone.
    if (startupOptions.CdvdSource != CDVDsrc_NoDisc)
        SetCurrentIsoFile(startupOptions.IsoFile);
    else if (auto* main = dynamic_cast<MainFrame*>(wxWindow::FindWindowById(MainFrameId)))
        main->UpdateCdvdSourceSelection();
    SysExecute(startupOptions.CdvdSource, startupOptions.ElfFile);
}

void TavroApp::DetectCpuAndUserMode()
{
    // The processor is examined before any setting is read; WarnIfNoSse2 later relies on the
    // feature bits.
    hostCpuInfo.Identify();
    hostCpuInfo.CountCores();
    hostCpuInfo.SetupSimd();
    hostCpuInfo.RequireMmxAndSse();

    EstablishUserMode();
    AppConfig_OnChangedSettingsFolder(false);
}

void TavroApp::EstablishUserMode()
{
    const wxDirName localData = GetUserLocalDataFolder();
    if (!localData.Exists())
    {
        Console.WriteLine(L"Creating UserLocalData folder: %s", localData.ToString().wc_str());
        localData.Mkdir();
    }

    // Each working directory has its own group in the user-mode file. The path is normalized and
    // lowered first, so different spellings of one folder give one key; a hash of 0x1a2b gives the
    // group "CWD.00001a2b".
    const u32 installKey = hashString32(Path::Normalize(wxGetCwd()).Lower());
    const wxString group = wxString::Format(L"CWD.%08x", installKey);
    AppSettingsFile usermode(GetUsermodeIniPath());

    // ForceWizard makes an existing record count as missing, which sends the start-up through the
    // wizard below.
    const bool valid = !startupOptions.ForceWizard && usermode.HasGroup(group) &&
                       usermode.HasEntry(group + L"/DocumentsFolderMode");
    bool wizardRan = false;
    if (valid)
    {
        DocsFolderMode = DocsFolder_User;
        IniReader reader(&usermode);
        App_LoadSaveInstallSettings(reader, installKey);
        // The install record can outlive the settings file. The wizard then runs with the recorded
        // install settings already loaded.
        if (!wxFileExists(GetSettingsFilename()))
        {
            FirstTimeWizard wizard(nullptr);
            if (!wizard.RunWizard(wizard.GetFirstPage()))
                throw Exception::StartupAborted(L"User canceled Configuration Wizard.");
            wizardRan = true;
        }
    }
    else
    {
        FirstTimeWizard wizard(nullptr);
        // Cancelling throws before anything is written, so the next start asks again.
        if (!wizard.RunWizard(wizard.GetFirstPage()))
            throw Exception::StartupAborted(L"User canceled FirstTime Wizard.");
        wizardRan = true;
    }
    if (wizardRan)
    {
        {
            // The inner block ends the writer before the flush. App_LoadSaveInstallSettings serves
            // both directions: given a reader it loads, given a writer it saves.
            IniWriter writer(&usermode);
            App_LoadSaveInstallSettings(writer, installKey);
        }
        usermode.Flush();
        AppConfig_OnChangedSettingsFolder(true);
        SaveAppSettings();
    }
    PostUnloadPlugins();
}

namespace
{
void addText(wxDialogWithHelpers& dialog, const wxString& text)
{
    dialog.GetSizer()->Add(&dialog.Text(text), wxSizerFlags().Expand().Border(wxALL, 4));
}

void WarnIfNoSse2()
{
    // ReserveCoreResources may run more than once, but the warning is shown once per run of the
    // program.
    static bool warned = false;
    if (warned || (hostCpuInfo.HostCpuFeatureBits & HostSse2Bit))
        return;
    warned = true;
    wxDialogWithHelpers dialog(nullptr, _("TAVRO - SSE2 Recommended"));
    addText(dialog, TranslateMessageKey(
                        L".Popup:Startup:NoSSE2",
                        L"Warning: Your computer does not support SSE2, which is required by many TAVRO "
                        L"recompilers and plugins. Your options will be limited and emulation will be "
                        L"*very* slow."));
    pxAskConfirmation(dialog, PopupButtons().Set(PopupButtons::OK), L"Error.Startup.NoSSE2");
    // The IOP recompiler setting is left as it was.
    RecompilerConfig& rec = appConfig->EmuOptions.Cpu.Recompiler;
    rec.EnableEE = false;
    rec.EnableVU0 = false;
    rec.EnableVU1 = false;
}

// The recompilers that could not reserve, with what each failure changes in the settings.
void ShowRecompilerErrors(const SysCpuProviderPack& pack)
{
    RecompilerConfig& rec = appConfig->EmuOptions.Cpu.Recompiler;
    const CpuProviderSet& vu = pack.GetVuProviders();
    wxString text;
    auto add = [&text](const wxChar* label, const Exception::RuntimeError& error)
    { text += wxString(label) + error.UserText() + L"\n\n"; };

    // A null error means that the recompiler reserved successfully.
    if (const Exception::RuntimeError* error = pack.GetEeRecError())
    {
        add(L"* R5900 (EE)\n\t", *error);
        rec.EnableEE = false;
    }
    if (const Exception::RuntimeError* error = pack.GetIopRecError())
    {
        add(L"* R3000A (IOP)\n\t", *error);
        rec.EnableIOP = false;
    }
    // Each VU has two providers that can stand in for each other. If microVU0 fails while superVU0
    // has a provider, UseMicroVU0 becomes false and EnableVU0 keeps its value; with no superVU0
    // provider, EnableVU0 becomes false too. The "&&" with the old value keeps a unit the user had
    // switched off from being switched on.
    if (vu.microVU0.Error)
    {
        add(L"* microVU0\n\t", *vu.microVU0.Error);
        rec.UseMicroVU0 = false;
        rec.EnableVU0 = rec.EnableVU0 && vu.superVU0.Provider != nullptr;
    }
    if (vu.microVU1.Error)
    {
        add(L"* microVU1\n\t", *vu.microVU1.Error);
        rec.UseMicroVU1 = false;
        rec.EnableVU1 = rec.EnableVU1 && vu.superVU1.Provider != nullptr;
    }
    // Here the choice moves the other way: with a microVU0 provider present, UseMicroVU0 becomes
    // true even if the user had picked SuperVU0. With neither provider present, both settings end
    // up false.
    if (vu.superVU0.Error)
    {
        add(L"* SuperVU0\n\t", *vu.superVU0.Error);
        rec.UseMicroVU0 = vu.microVU0.Provider != nullptr;
        rec.EnableVU0 = rec.EnableVU0 && rec.UseMicroVU0;
    }
    if (vu.superVU1.Error)
    {
        add(L"* SuperVU1\n\t", *vu.superVU1.Error);
        rec.UseMicroVU1 = vu.microVU1.Provider != nullptr;
        rec.EnableVU1 = rec.EnableVU1 && rec.UseMicroVU1;
    }

    wxDialogWithHelpers dialog(nullptr, _("TAVRO Recompiler Error(s)"));
    addText(dialog, TranslateMessageKey(
                        L".Popup:RecompilerInit:Header",
                        L"Warning: Some of the configured PS2 recompilers failed to initialize and have "
                        L"been disabled:"));
    auto* box = new wxTextCtrl(&dialog, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                               wxTE_READONLY | wxTE_MULTILINE | wxTE_WORDWRAP, wxDefaultValidator, L"text");
    box->SetMinSize(wxSize(500, 200));
    dialog.GetSizer()->Add(box, wxSizerFlags().Expand().Border(wxALL, 4));
    addText(dialog, TranslateMessageKey(
                        L".Popup:RecompilerInit:Footer",
                        L"Note: Recompilers are not necessary for TAVRO to run, however they typically "
                        L"improve emulation speed substantially. You may have to manually re-enable the "
                        L"recompilers listed above, if you resolve the errors."));
    pxAskConfirmation_Show(PopupButtons().Set(PopupButtons::OK), dialog);
}
} // namespace

void TavroApp::ReserveCoreResources()
{
    if (PostAppMethod(&TavroApp::ReserveCoreResources))
        return;
    // This comes before ApplyAppSettings, so the recompilers it switches off are already off when
    // the settings are applied.
    WarnIfNoSse2();
    ApplyAppSettings(nullptr);
    // Called for its effect: it reserves the memory, or takes it over, and sets appVmMemory before
    // the CPU providers are taken.
    GetVmMemory();

    if (!CpuProviders)
    {
        CpuProviders =
            earlyCpuProviders() ? std::move(earlyCpuProviders()) : std::make_unique<SysCpuProviderPack>();
        appCpuProviderPack = CpuProviders.get();
        // The dialog appears when a recompiler selected in the settings failed, but it then lists
        // the unselected ones that failed as well.
        if (CpuProviders->AnySelectedRecFailed(appConfig->EmuOptions.Cpu.Recompiler))
            ShowRecompilerErrors(*CpuProviders);
    }
    if (!corePlugins->AreLoaded())
        PostLoadCorePlugins();
}

void TavroApp::OpenMainFrame()
{
    if (PostAppMethod(&TavroApp::OpenMainFrame))
        return;
    // An id left over from a closed frame finds no window, so a new frame is built; a frame still
    // open is kept.
    if (MainFrameId != -1 && wxWindow::FindWindowById(MainFrameId))
        return;
    MainFrame* frame = new MainFrame(nullptr, GetAppName());
    MainFrameId = frame->GetId();
    // Queued rather than called, so that it runs after the frame has been created and its id
    // stored.
    PostIdleAppMethod(&TavroApp::OpenProgramLog);
    SetTopWindow(frame);
    SetExitOnFrameDelete(false);
    frame->Show();
}

void SetCurrentIsoFile(const wxString& file)
{
    // The image is stored even when no main frame is open. The cast gives null for a missing
    // window, and only the refresh is skipped.
    if (appConfig)
        appConfig->CurrentIso = file;
    if (TavroApp* app = tavroApp())
        if (auto* main = dynamic_cast<MainFrame*>(wxWindow::FindWindowById(app->MainFrameId)))
            main->UpdateCdvdSourceSelection();
}
