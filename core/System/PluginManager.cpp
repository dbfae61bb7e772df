/*
 * Loads one shared library for each plug-in kind and takes it through init, open, close, shutdown
 * and unload. Whole-set steps walk the kinds in table order on the way up and in reverse on the
 * way down. A LoadedPlugin first resolves symbols into its own record; only then are they copied
 * to the process-wide entry points that the open hooks call. The records and their isInitialized
 * and isOpened flags are shared between threads under m_mtx_PluginStatus. The GS is opened by its
 * own thread if there is one, otherwise directly on the caller's.
 */
#include "System/PluginManager.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <sys/stat.h>

#include "CDVD/DiscSource.h"
#include "IOP/IopCore.h"
#include "IOP/IopIrq.h"
#include "IOP/IopMemory.h"
#include "System/PluginFallbacks.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"
#include "Utilities/Threading.h"
#include "Utilities/Translation.h"

using Threading::ScopedLock;

GsWindowHandle gsWindowHandle;
McdComponentApi* memcardPlugin = nullptr;

namespace
{
constexpr ConsoleColor colorPluginStage = 13;
constexpr ConsoleColor colorPluginShutdown = 12;

// The PAD's init takes one argument that the common init has not: its library entry is kept here
// and the record calls it through the wrapper.
_PADinit padInitLibrary = nullptr;

// Load must have stored the library's entry in padInitLibrary before Init reaches this;
// UnbindEntryPoints clears it again.
s32 TAVRO_CALLBACK padInitWrapper()
{
    return padInitLibrary(3);
}

// Gives a directly opened GS a valid function to call, since no GS thread is there to take the
// interrupt.
void TAVRO_CALLBACK gsIrqIgnored() {}

// The privileged registers a GS opened directly (without the GS thread) is given; the GS thread
// hands over its own copy.
alignas(16) u8 directGsRegs[0x2000];

wxString shortName(PluginsEnum pid)
{
    return wxString::FromUTF8(pluginShortName(pid));
}

// The table ends at the row whose shortname is null, so the walk needs no count.
template <typename Fn>
void forEachKind(Fn fn)
{
    for (const PluginTypeInfo* pi = pluginTypeTable; pi->shortname; ++pi)
        fn(pi->id);
}

// Indexes the table from the back and so relies on it having PluginId_Count rows before the end
// mark. Teardown uses this order so that a kind goes before those that were started ahead of it.
template <typename Fn>
void forEachKindReversed(Fn fn)
{
    for (int id = PluginId_Count - 1; id >= 0; --id)
        fn(pluginTypeTable[id].id);
}

bool fileExists(const wxString& path)
{
    // Since stat follows symbolic links, a link to a library passes, while a directory is refused.
    struct stat info;
    return stat(path.utf8_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The user text is translated here, but a "%s" in either message stays until the text is produced.
Exception::PluginLoadError loadError(PluginsEnum pid, const wxString& file, const wxString& diag,
                                     const wxChar* user)
{
    Exception::PluginLoadError ex(pid);
    ex.SetStreamName(file).SetDiagMsg(diag).SetUserMsg(GetTranslation(user));
    return ex;
}

void sleepMs(long ms)
{
    // All of the time goes into the nanosecond field, so ms must stay below 1000; 2 becomes
    // 2000000. When a signal interrupts the sleep, nanosleep writes the remaining time back into
    // span and the loop sleeps just that.
    timespec span = {0, ms * 1000000L};
    while (nanosleep(&span, &span) != 0)
    {
    }
}
} // namespace

// --------------------------------------------------------------------------------------
//  LoadedPlugin
// --------------------------------------------------------------------------------------

void LoadedPlugin::LibraryCloser::operator()(void* handle) const
{
    // Runs when the record dies, and also when the LoadedPlugin constructor throws after dlopen,
    // because members already built are destroyed then.
    dlclose(handle);
}

// Checks the file, opens it, asks for its identity, binds its symbols and runs its test, in that
// order. Results go only into this record, so a failure at any step throws and leaves the
// process-wide entry points as they were.
LoadedPlugin::LoadedPlugin(PluginsEnum pid, const wxString& srcfile) : id(pid), Filename(srcfile)
{
    std::memset(&CommonBindings, 0, sizeof(CommonBindings));

    // There is no file to name yet, so this is an init error and not a load error.
    if (srcfile.IsEmpty())
        throw Exception::PluginInitError(pid).SetDiagMsg(L"Empty plugin filename");
    if (!fileExists(srcfile))
        throw Exception::PluginLoadError(pid).SetStreamName(srcfile).SetBothMessages(
            L"The configured %s plugin file was not found");

    // dlopen searches the library path for a name without a slash; the configured file is a path.
    const wxString path = srcfile.Find(L'/') == wxNOT_FOUND ? L"./" + srcfile : srcfile;
    // RTLD_NOW makes unresolved functions fail here and not at a first call later. RTLD_LOCAL
    // keeps one plug-in's symbols from satisfying references in libraries loaded after it.
    Lib.reset(dlopen(path.utf8_str(), RTLD_NOW | RTLD_LOCAL));
    if (!Lib)
        throw Exception::PluginLoadError(pid).SetStreamName(srcfile).SetBothMessages(
            L"The configured %s plugin file is not a valid dynamic library");

    _PS2EgetLibName getLibName;
    _PS2EgetLibVersion2 getLibVersion2;
    _PS2EsetEmuVersion setEmuVersion;
    void* const nameSym = Symbol("PS2EgetLibName");
    void* const versionSym = Symbol("PS2EgetLibVersion2");
    void* const emuSym = Symbol("PS2EsetEmuVersion");
    // The bytes are copied because dlsym yields an object pointer, which C++ does not portably
    // cast to a function pointer. A symbol that was not found stays null and is tested below.
    std::memcpy(&getLibName, &nameSym, sizeof(void*));
    std::memcpy(&getLibVersion2, &versionSym, sizeof(void*));
    std::memcpy(&setEmuVersion, &emuSym, sizeof(void*));
    if (!getLibName || !getLibVersion2)
        throw loadError(pid, srcfile,
                        L"%s plugin init failed: Method binding failure on GetLibName or GetLibVersion2.",
                        L"The configured %s plugin is not a TAVRO plugin, or is for an older unsupported "
                        L"version of TAVRO.");

    // This export is optional; it is called before the name and version are requested.
    if (setEmuVersion)
        setEmuVersion("TAVRO", 0x00090700);

    const char* name = getLibName();
    if (!name)
        throw loadError(pid, srcfile, L"%s plugin init failed: PS2EgetLibName returned no name.",
                        L"The configured %s plugin is not a TAVRO plugin, or is for an older unsupported "
                        L"version of TAVRO.");
    Name = wxString::FromUTF8(name);
    const u32 version = getLibVersion2(pluginTypeTable[pid].typemask);
    // Byte 1, byte 0 and byte 3 are shown in that order, so 0x05000103 reads "1.3.5". Bits 16 to
    // 23 do not appear.
    Version.Printf(L"%d.%d.%d", (version >> 8) & 0xFF, version & 0xFF, (version >> 24) & 0xFF);

    BindCommon();
    BindKind();

    // Needs the common bindings just made, and runs before Load publishes anything, so a library
    // that refuses the system replaces nothing.
    const s32 testResult = CommonBindings.test();
    if (testResult != 0)
        throw loadError(pid, srcfile, wxString::Format(L"Plugin Test failure, return code: %d", testResult),
                        L"The plugin reports that your hardware or software/drivers are not supported.");
}

void* LoadedPlugin::Symbol(const char* name) const
{
    return dlsym(Lib.get(), name);
}

// The export name is the kind's short name followed by the row's suffix: GS and a suffix of init
// would give GSinit. A row with neither an export nor a fallback ends the load.
void LoadedPlugin::BindCommon()
{
    const wxString prefix = shortName(id);
    for (const PluginCommonRow& row : commonPluginApi)
    {
        const wxString exportName = prefix + row.suffix;
        void* entry = Symbol(exportName.utf8_str());
        // row.fallback is the address of a stored function pointer, so the pointer is copied out
        // of it; assigning row.fallback itself would bind the wrong address.
        if (!entry && row.fallback)
            std::memcpy(&entry, row.fallback, sizeof(void*));
        if (!entry)
            throw loadError(
                id, Filename, wxString::Format(L"\nMethod binding failure on: %s\n", exportName),
                L"Configured plugin is not a TAVRO plugin, or is for an older unsupported version "
                L"of TAVRO.");
        // The offset selects the field of CommonBindings, which must be exactly one pointer wide.
        std::memcpy(reinterpret_cast<u8*>(&CommonBindings) + row.offset, &entry, sizeof(void*));
    }
}

// Fills m_kindEntries with one slot for each table row of this kind, in table order.
// BindEntryPoints later walks the same rows with the same filter, so order and count must match.
void LoadedPlugin::BindKind()
{
    const wxString kind = shortName(id);
    auto missing = [&](const wxString& exportName)
    {
        return loadError(
            id, Filename,
            wxString::Format(L"\n%s plugin init error; Method binding failed: %s\n", kind, exportName),
            L"Configured %s plugin is not a valid TAVRO plugin, or is for an older unsupported "
            L"version of TAVRO.");
    };

    void* gifTransfer1 = nullptr;
    bool gifTransferExported = true;
    for (size_t i = 0; i < pluginEntryPointCount; ++i)
    {
        const PluginApiRow& row = pluginEntryPoints[i];
        if (row.kind != id)
            continue;
        void* entry = Symbol(row.name);
        // Noted before a fallback can fill the entry, because the check after the loop asks what
        // the library itself exports.
        if (row.target == &GSgifTransfer)
            gifTransferExported = entry != nullptr;
        if (row.target == &GSgifTransfer1)
            gifTransfer1 = entry;
        if (!entry && row.fallback)
            std::memcpy(&entry, row.fallback, sizeof(void*));
        if (!entry && !row.optional)
            throw missing(wxString::FromUTF8(row.name));
        // An optional entry that is absent is stored as null too; leaving it out would shift the
        // later slots onto the wrong targets.
        m_kindEntries.push_back(entry);
    }
    // The GSgifTransfer fallback feeds GSgifTransfer1: a GS with neither could take no GIF data.
    if (id == PluginId_GS && !gifTransferExported && !gifTransfer1)
        throw missing(L"GSgifTransfer");
}

// Applies the binding rules of BindCommon and BindKind to an open library without making a record,
// and returns the first name that would make the load fail, or an empty string if none would. A
// change to the rules there has to be repeated here.
wxString MissingPluginExport(PluginsEnum pid, void* lib)
{
    const wxString prefix = shortName(pid);
    for (const PluginCommonRow& row : commonPluginApi)
    {
        const wxString exportName = prefix + row.suffix;
        if (!row.fallback && !dlsym(lib, exportName.utf8_str()))
            return exportName;
    }
    for (size_t i = 0; i < pluginEntryPointCount; ++i)
    {
        const PluginApiRow& row = pluginEntryPoints[i];
        if (row.kind == pid && !row.optional && !row.fallback && !dlsym(lib, row.name))
            return wxString::FromUTF8(row.name);
    }
    if (pid == PluginId_GS && !dlsym(lib, "GSgifTransfer") && !dlsym(lib, "GSgifTransfer1"))
        return L"GSgifTransfer";
    return wxEmptyString;
}

// The slot index advances only on rows of this kind: if rows 0 and 2 match, slots 0 and 1 go to
// them. Absent optional entries arrive as null, which is what tests such as the one on GSopen2
// rely on.
void LoadedPlugin::BindEntryPoints() const
{
    size_t next = 0;
    for (size_t i = 0; i < pluginEntryPointCount; ++i)
    {
        if (pluginEntryPoints[i].kind == id)
            std::memcpy(pluginEntryPoints[i].target, &m_kindEntries[next++], sizeof(void*));
    }
}

// Works from the kind alone, without a record. Besides the table's targets it must clear pointers
// obtained from the library in other ways, or they would dangle after dlclose.
void LoadedPlugin::UnbindEntryPoints(PluginsEnum pid)
{
    for (size_t i = 0; i < pluginEntryPointCount; ++i)
    {
        if (pluginEntryPoints[i].kind == pid)
            std::memset(pluginEntryPoints[i].target, 0, sizeof(void*));
    }
    if (pid == PluginId_PAD)
        padInitLibrary = nullptr;
    // A held packet half was meant for the GS that goes and must not be joined to data for its
    // successor.
    if (pid == PluginId_GS)
        PluginFallback::discardGifStaging();
    // This handler and the USB one come from the libraries' own irqHandler calls when they are
    // opened, so they are not in the table.
    if (pid == PluginId_DEV9)
        iopDev9Handler = nullptr;
    if (pid == PluginId_USB)
        iopUsbHandler = nullptr;
}

// --------------------------------------------------------------------------------------
//  Loading
// --------------------------------------------------------------------------------------

SysCorePlugins::~SysCorePlugins()
{
    // An exception leaving a destructor would end the program, so it is caught here.
    try
    {
        Unload();
    }
    DESTRUCTOR_CATCHALL
}

void SysCorePlugins::Load(PluginsEnum pid, const wxString& srcfile)
{
    ScopedLock lock(m_mtx_PluginStatus);
    Console.Indent().WriteLine(L"Binding %s\t: %s ", shortName(pid).wc_str(), srcfile.wc_str());

    auto record = std::make_unique<LoadedPlugin>(pid, srcfile);
    // Only a library that bound completely gets the process-wide entry points; the one it replaces
    // is unloaded below, so nothing may keep pointing into it.
    if (m_info[pid])
        ForgetBindings(pid);
    record->BindEntryPoints();
    if (pid == PluginId_PAD)
    {
        // Comes after ForgetBindings, which clears padInitLibrary for the PAD. From here on the
        // record's init leads to the wrapper, so Init can treat all kinds alike.
        void* const libraryInit = reinterpret_cast<void*>(record->CommonBindings.init);
        std::memcpy(&padInitLibrary, &libraryInit, sizeof(void*));
        record->CommonBindings.init = padInitWrapper;
    }
    // Destroys the replaced record and so closes its library, by now without bindings into it.
    m_info[pid] = std::move(record);
}

// Does nothing once each kind has a library. If even one is missing, all are loaded from the given
// files, replacing the records already there.
void SysCorePlugins::Load(const wxString (&files)[PluginId_Count])
{
    if (!NeedsLoad())
        return;

    Console.WriteLine(colorPluginStage, L"\nLoading plugins...");
    {
        // dlopen and dlsym report nothing themselves, so a missing symbol stays quiet.
        ConsoleIndentGuard indent;
        forEachKind(
            [&](PluginsEnum pid)
            {
                Load(pid, files[pid]);
                // The cancellation test sits between two libraries, so a cancelled loading thread
                // stops with no half-bound record.
                sleepMs(2);
                if (Threading::pxThread* thread = Threading::pxGetCurrentThread())
                    thread->TestCancel();
            });
    }
    // Registered on the plug-in's own table, whichever source cdvdSource selects at the moment.
    cdvdPluginSource.newDiskCB(cdvdNewDiscCallback);
    Console.WriteLine(colorPluginStage, L"Plugins loaded successfully.\n");

    m_mcdPlugin = &McdComponentLibrary;
    // The setters only store a folder, so the new libraries have to be told the stored ones here.
    SendLogFolder();
    SendSettingsFolder();
}

void SysCorePlugins::Unload(PluginsEnum pid)
{
    ScopedLock lock(m_mtx_PluginStatus);
    // Taking the record out makes the kind count as unloaded at once. It is destroyed when the
    // method ends: after the bindings are cleared and, since lock was declared first, still under
    // the mutex.
    std::unique_ptr<LoadedPlugin> record = std::move(m_info[pid]);
    if (record)
        ForgetBindings(pid);
}

void SysCorePlugins::ForgetBindings(PluginsEnum pid)
{
    LoadedPlugin::UnbindEntryPoints(pid);
    // The open state belongs to the library that goes: its successor has to be opened anew.
    if (pid == PluginId_GS)
        m_gsOpenedDirectly = false;
}

void SysCorePlugins::Unload()
{
    // This only warns: no shutdown call is made for libraries that are still initialized.
    if (AreAnyInitialized())
        Console.WriteWarning(L"(SysCorePlugins) Warning: Unloading plugins prior to shutdown!");
    if (!AreAnyLoaded())
        return;
    forEachKindReversed([&](PluginsEnum pid) { Unload(pid); });
}

// --------------------------------------------------------------------------------------
//  Initialisation and shut-down
// --------------------------------------------------------------------------------------

void SysCorePlugins::Init(PluginsEnum pid)
{
    // The mutex stays held during the library's init call. A kind without a library is skipped
    // silently.
    ScopedLock lock(m_mtx_PluginStatus);
    LoadedPlugin* plugin = m_info[pid].get();
    if (!plugin || plugin->isInitialized)
        return;
    Console.Indent().WriteLine(L"Init %s", shortName(pid).wc_str());
    if (plugin->CommonBindings.init() != 0)
        throw Exception::PluginInitError(pid);
    // Set only after success, so a kind whose init failed is tried again by the next Init.
    plugin->isInitialized = true;
}

// Returns false when there was nothing to do. An exception stops the walk, but kinds already
// initialized stay so and are skipped on a later call. The card instance is made once and kept
// until Shutdown.
bool SysCorePlugins::Init()
{
    if (!NeedsInit())
        return false;

    Console.WriteLine(colorPluginStage, L"\nInitializing plugins...");
    forEachKind([&](PluginsEnum pid) { Init(pid); });
    if (!memcardPlugin)
    {
        // Without a component library (only single kinds were loaded) there are no cards either.
        memcardPlugin = m_mcdPlugin ? m_mcdPlugin->NewInstance(8) : nullptr;
        if (!memcardPlugin)
            throw Exception::PluginInitError(PluginId_Mcd)
                .SetBothMessages(L"Internal Memorycard Plugin failed to initialize.");
    }
    Console.WriteLine(colorPluginStage, L"Plugins initialized successfully.\n");
    return true;
}

void SysCorePlugins::Shutdown(PluginsEnum pid)
{
    ScopedLock lock(m_mtx_PluginStatus);
    LoadedPlugin* plugin = m_info[pid].get();
    if (!plugin || !plugin->isInitialized)
        return;
    if (DevConsoleEnabled)
        DevConsole.Indent().WriteLine(L"Shutdown %s", shortName(pid).wc_str());
    // Cleared before the call, so the kind counts as neither initialized nor open from here on,
    // even if the library's shutdown throws.
    plugin->isInitialized = false;
    plugin->CommonBindings.shutdown();
}

bool SysCorePlugins::Shutdown()
{
    if (!AreAnyInitialized())
        return false;

    // No lock is held here: a GS thread that closes its library takes m_mtx_PluginStatus in
    // ClosePlugin_Generic and would be blocked by it.
    if (m_gsThread)
        m_gsThread->Cancel();
    else if (m_gsOpenedDirectly)
    {
        // What the GS thread does when it ends with the GS open.
        m_gsOpenedDirectly = false;
        ClosePlugin_Generic(PluginId_GS);
        ScopedLock lock(m_mtx_PluginStatus);
        if (m_info[PluginId_GS])
            m_info[PluginId_GS]->isOpened = false;
    }

    Console.WriteLine(colorPluginShutdown, L"Shutting down plugins...");
    forEachKindReversed([&](PluginsEnum pid) { Shutdown(pid); });
    if (memcardPlugin && m_mcdPlugin)
    {
        // The instance goes back to the component library that made it; the null pointer lets the
        // next Init create a new one.
        m_mcdPlugin->DeleteInstance(memcardPlugin);
        memcardPlugin = nullptr;
    }
    Console.WriteLine(colorPluginShutdown, L"Plugins shutdown successfully.");
    return true;
}

// --------------------------------------------------------------------------------------
//  Opening and closing
// --------------------------------------------------------------------------------------

void SysCorePlugins::Open(PluginsEnum pid)
{
    if (IsOpen(pid))
        return;
    // The hooks call the kind's process-wide entry points, which are null without a library.
    if (!IsLoaded(pid))
        throw Exception::PluginOpenError(pid);
    Console.Indent().WriteLine(L"Opening %s", shortName(pid).wc_str());
    // Runs without this method holding the mutex, so status queries from other threads are not
    // held up while a library opens.
    if (!OpenHook(pid))
        throw Exception::PluginOpenError(pid);
    ScopedLock lock(m_mtx_PluginStatus);
    // For the GS this is provisional: OpenGS has at most resumed the thread, and WaitForGsOpen
    // takes the flag back if the open fails.
    m_info[pid]->isOpened = true;
}

// Initializes what still needs it, then opens kind by kind. A GS without GSopen2 is waited for at
// once, because it provides the window that the PAD uses; one with GSopen2 may finish while the
// other kinds open and is waited for after the loop.
void SysCorePlugins::Open()
{
    Init();
    if (!NeedsOpen())
        return;

    Console.WriteLine(colorPluginStage, L"Opening plugins...");
    SendSettingsFolder();
    forEachKind(
        [&](PluginsEnum pid)
        {
            Open(pid);
            if (pid == PluginId_GS && !GSopen2)
                WaitForGsOpen();
        });
    if (GSopen2)
        WaitForGsOpen();

    // The exchange tests and sets in one step, so the cards are opened once until Close resets the
    // value. An open that throws above never gets here.
    if (m_mcdOpen.exchange(1) == 0)
        OpenMemoryCards();
    Console.WriteLine(colorPluginStage, L"Plugins opened successfully.");
}

void SysCorePlugins::Close(PluginsEnum pid)
{
    if (!IsOpen(pid))
        return;
    if (!IsGsThread())
        Console.Indent().WriteLine(L"Closing %s", shortName(pid).wc_str());
    // The library is closed first and the flag cleared after; the record is looked up again
    // because the mutex was not held in between.
    CloseHook(pid);
    ScopedLock lock(m_mtx_PluginStatus);
    if (m_info[pid])
        m_info[pid]->isOpened = false;
}

// Goes the opposite way to Open: the cards first, then the kinds in reverse. A PAD that CloseGS
// has already closed is passed over by the IsOpen test.
void SysCorePlugins::Close()
{
    if (!AreAnyOpen())
        return;

    Console.WriteLine(colorPluginStage, L"Closing plugins...");
    if (m_mcdOpen.exchange(0) != 0)
        CloseMemoryCards();
    forEachKindReversed([&](PluginsEnum pid) { Close(pid); });
    Console.WriteLine(colorPluginStage, L"Plugins closed successfully.");
}

// A false result, also for a kind without a case here, becomes a PluginOpenError in Open.
bool SysCorePlugins::OpenHook(PluginsEnum pid)
{
    switch (pid)
    {
        case PluginId_GS:
            return OpenGS();
        case PluginId_PAD:
            return OpenPAD();
        case PluginId_SPU2:
            return OpenSPU2();
        case PluginId_CDVD:
            return OpenCDVD();
        case PluginId_USB:
            return OpenUSB();
        case PluginId_FW:
            return OpenFW();
        case PluginId_DEV9:
            return OpenDEV9();
        default:
            return false;
    }
}

void SysCorePlugins::CloseHook(PluginsEnum pid)
{
    switch (pid)
    {
        case PluginId_GS:
            CloseGS();
            break;
        case PluginId_PAD:
            ClosePAD();
            break;
        case PluginId_SPU2:
            CloseSPU2();
            break;
        case PluginId_CDVD:
            CloseCDVD();
            break;
        case PluginId_USB:
            CloseUSB();
            break;
        case PluginId_FW:
            CloseFW();
            break;
        case PluginId_DEV9:
            CloseDEV9();
            break;
        default:
            break;
    }
}

bool SysCorePlugins::IsGsThread() const
{
    return m_gsThread && m_gsThread->IsSelf();
}

// Turns the provisional open into a real one: it waits for the GS thread or, without one, opens
// the library here. Failures are passed on to the caller after the flag is reset.
void SysCorePlugins::WaitForGsOpen()
{
    try
    {
        if (m_gsThread)
            m_gsThread->WaitForGsOpen();
        else
            OpenGsDirectly();
    }
    catch (...)
    {
        // Open (one) marked the GS opened before the wait: a GS that did not open must be opened
        // again by the next Open, and must not be closed.
        ScopedLock lock(m_mtx_PluginStatus);
        if (m_info[PluginId_GS])
            m_info[PluginId_GS]->isOpened = false;
        throw;
    }
}

// What the GS thread does when it wakes with the GS closed, done on the calling thread.
void SysCorePlugins::OpenGsDirectly()
{
    // Allows repeated calls: DoFreeze comes here before each direct GS request, and the library
    // must not be opened twice.
    if (m_gsOpenedDirectly)
        return;
    // The register memory and the interrupt callback are handed over before the open call, so the
    // library has both when it starts.
    GSsetBaseMem(directGsRegs);
    GSirqCallback(gsIrqIgnored);
    // GSopen2 is preferred when exported. Either way a nonzero result is a failure, and the flag
    // below stays false.
    const s32 result = GSopen2 ? GSopen2(&gsWindowHandle, 1) : GSopen(&gsWindowHandle, "TAVRO", 1);
    if (result != 0)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteLine("GSopen Failed: return code: 0x%x", unsigned(result));
        throw Exception::PluginOpenError(PluginId_GS);
    }
    m_gsOpenedDirectly = true;
}

// Returns true even though nothing is open yet; a failure shows up in WaitForGsOpen.
bool SysCorePlugins::OpenGS()
{
    if (m_gsThread)
        m_gsThread->Resume();
    return true;
}

bool SysCorePlugins::OpenCDVD()
{
    return cdvdOpenDisc();
}

bool SysCorePlugins::OpenPAD()
{
    return PADopen(&gsWindowHandle) == 0;
}

bool SysCorePlugins::OpenSPU2()
{
    if (SPU2open(&gsWindowHandle) != 0)
        return false;
    // The callbacks are registered only after a successful open; the two entries below are
    // optional and may be null.
    SPU2irqCallback(iopSpu2Interrupt, iopDma4Done, iopDma7Done);
    if (SPU2setDMABaseAddr)
        SPU2setDMABaseAddr(reinterpret_cast<uptr>(iopRamBase));
    // The library gets the address of the cycle counter and not its value, so iopRegs must stay in
    // place while the library uses it.
    if (SPU2setClockPtr)
        SPU2setClockPtr(&iopRegs.cycle);
    return true;
}

bool SysCorePlugins::OpenDEV9()
{
    // Cleared first so that a failed open does not leave the handler of an earlier session in use.
    iopDev9Handler = nullptr;
    if (DEV9open(&gsWindowHandle) != 0)
        return false;
    DEV9irqCallback(iopDev9Callback);
    iopDev9Handler = DEV9irqHandler();
    return true;
}

bool SysCorePlugins::OpenUSB()
{
    iopUsbHandler = nullptr;
    if (USBopen(&gsWindowHandle) != 0)
        return false;
    USBirqCallback(iopUsbCallback);
    iopUsbHandler = USBirqHandler();
    return true;
}

bool SysCorePlugins::OpenFW()
{
    if (FWopen(&gsWindowHandle) != 0)
        return false;
    FWirqCallback(iopFwInterrupt);
    return true;
}

bool SysCorePlugins::OpenMemoryCards()
{
    ScopedLock lock(m_mtx_PluginStatus);
    if (memcardPlugin)
        memcardPlugin->McdOpen(memcardPlugin, nullptr);
    return true;
}

// Calls the library's close under the mutex and leaves isOpened alone, which the callers have to
// clear. A kind without a library is ignored.
void SysCorePlugins::ClosePlugin_Generic(PluginsEnum pid)
{
    ScopedLock lock(m_mtx_PluginStatus);
    if (m_info[pid])
        m_info[pid]->CommonBindings.close();
}

// Has two routes. The GS thread closes the library itself, while any other thread suspends the GS
// thread or, if there is none, closes a directly opened GS.
void SysCorePlugins::CloseGS()
{
    if (IsGsThread())
    {
        ClosePlugin_Generic(PluginId_GS);
        return;
    }
    // A GS without GSopen2 owns the window the PAD reads its input from.
    if (!GSopen2)
        Close(PluginId_PAD);
    if (m_gsThread)
        m_gsThread->Suspend();
    else if (m_gsOpenedDirectly)
    {
        // Cleared here so that a later Shutdown does not close the same GS again.
        m_gsOpenedDirectly = false;
        ClosePlugin_Generic(PluginId_GS);
    }
}

void SysCorePlugins::CloseCDVD()
{
    // Unlike the other kinds, this closes the active source and not the library's common close
    // entry, so a source other than the plug-in is closed as well.
    cdvdCloseBlockDump();
    if (cdvdSource && cdvdSource->close)
        cdvdSource->close();
    // The type found for the closed disc must not be taken for that of the next one.
    cdvdCachedDiscType = -1;
}

void SysCorePlugins::ClosePAD()
{
    ClosePlugin_Generic(PluginId_PAD);
}

void SysCorePlugins::CloseSPU2()
{
    ClosePlugin_Generic(PluginId_SPU2);
}

void SysCorePlugins::CloseDEV9()
{
    ClosePlugin_Generic(PluginId_DEV9);
}

void SysCorePlugins::CloseUSB()
{
    ClosePlugin_Generic(PluginId_USB);
}

void SysCorePlugins::CloseFW()
{
    ClosePlugin_Generic(PluginId_FW);
}

void SysCorePlugins::CloseMemoryCards()
{
    ScopedLock lock(m_mtx_PluginStatus);
    if (memcardPlugin)
        memcardPlugin->McdClose(memcardPlugin);
}

// --------------------------------------------------------------------------------------
//  State
// --------------------------------------------------------------------------------------

bool SysCorePlugins::DoFreeze(PluginsEnum pid, int mode, PluginFreezeData* data)
{
    // A missing library counts as success and leaves data as the caller set it, so a size request
    // yields the caller's 0.
    if (!IsLoaded(pid))
        return true;
    // State requests for the GS belong on the GS thread. Another thread opens the GS and passes
    // the request over; the GS thread itself falls through to the library call below.
    if (pid == PluginId_GS && !IsGsThread())
    {
        Open(PluginId_GS);
        // Handed over without the mutex, which the GS thread needs for its own library call.
        if (m_gsThread)
            return m_gsThread->Freeze(mode, data);
        WaitForGsOpen();
    }
    ScopedLock lock(m_mtx_PluginStatus);
    // Only -1 means failure. The record is tested again because it may have been unloaded after
    // the first check, before the lock.
    return !m_info[pid] || m_info[pid]->CommonBindings.freeze(mode, data) != -1;
}

// Asks the library for its size, stores or reads a size field, then moves the block itself. A kind
// with no state saves just the four bytes of a zero size, and loading that skips the library.
void SysCorePlugins::Freeze(PluginsEnum pid, SavestateStream& state)
{
    const bool saving = state.IsSaving();
    Console.Indent().WriteLine(L"%s %s", saving ? L"Saving" : L"Loading", shortName(pid).wc_str());

    PluginFreezeData fP = {0, nullptr};
    // A failed size request or a negative answer is treated as having no state.
    if (!DoFreeze(pid, FREEZE_SIZE, &fP) || fP.size < 0)
        fP.size = 0;
    // Kept apart from size, which loading overwrites with the stored value; the warning at the end
    // compares the two cases.
    const s32 needed = fP.size;

    s32 size = needed;
    state.FreezeMem(&size, sizeof(size));
    if (size < 0)
        throw Exception::SaveStateLoadError(); // only a damaged stream stores one
    if (saving || size != 0)
    {
        if (size == 0)
            return;
        state.PrepBlock(size);
        fP.data = state.GetBlockPtr();
        // The library is told the block's size. If 100 bytes were prepared and it reports 120, 100
        // are committed; if it reports -5, none are.
        fP.size = size;
        if (saving)
        {
            if (!DoFreeze(pid, FREEZE_SAVE, &fP))
                throw Exception::FreezePluginFailure(pid);
        }
        else if (!DoFreeze(pid, FREEZE_LOAD, &fP))
            throw Exception::ThawPluginFailure(pid);
        // The plug-in may change the size, but the stream holds no more than the block prepared.
        state.CommitBlock(std::clamp<s32>(fP.size, 0, size));
    }
    else if (needed != 0)
        Console.Indent().WriteWarning(
            L"Warning: No data for this plugin was found. Plugin status may be unpredictable.");
}

// --------------------------------------------------------------------------------------
//  Folders, keys, settings dialogs
// --------------------------------------------------------------------------------------

bool SysCorePlugins::KeyEvent(const keyEvent& evt)
{
    // The mutex is held across the libraries' handlers, so status queries and unloads from other
    // threads wait until all have returned.
    ScopedLock lock(m_mtx_PluginStatus);
    forEachKind(
        [&](PluginsEnum pid)
        {
            if (pid != PluginId_PAD && m_info[pid])
            {
                // Each library gets a fresh copy, so a change one makes does not reach the next.
                keyEvent copy = evt;
                m_info[pid]->CommonBindings.keyEvent(&copy);
            }
        });
    return false;
}

void SysCorePlugins::Configure(PluginsEnum pid)
{
    // Held until the library's configure call returns, which may be as long as a dialog stays
    // open.
    ScopedLock lock(m_mtx_PluginStatus);
    if (m_info[pid])
        m_info[pid]->CommonBindings.configure();
}

namespace
{
void storeFolder(wxString& stored, const wxString& folder)
{
    // An empty folder stays empty: "/" would send the plug-ins to the root folder.
    wxString withSeparator = folder;
    // "logs" is stored as "logs/", and "logs/" is stored unchanged.
    if (!withSeparator.IsEmpty() && !withSeparator.EndsWith(L"/"))
        withSeparator += L'/';
    if (withSeparator != stored)
        stored = withSeparator;
}
} // namespace

// Only stores the folder; the libraries learn of it at the next SendSettingsFolder, which Load and
// Open call.
void SysCorePlugins::SetSettingsFolder(const wxString& folder)
{
    ScopedLock lock(m_mtx_PluginStatus);
    storeFolder(m_SettingsFolder, folder);
}

wxString SysCorePlugins::GetSettingsFolder() const
{
    ScopedLock lock(m_mtx_PluginStatus);
    return m_SettingsFolder;
}

void SysCorePlugins::SetLogFolder(const wxString& folder)
{
    ScopedLock lock(m_mtx_PluginStatus);
    storeFolder(m_LogFolder, folder);
}

void SysCorePlugins::SendSettingsFolder()
{
    ScopedLock lock(m_mtx_PluginStatus);
    if (m_SettingsFolder.IsEmpty())
        return;
    // Named so that the characters last through the whole loop. The pointer is good only during
    // this method, so a library that needs the folder later must copy it.
    const wxScopedCharBuffer narrow = m_SettingsFolder.utf8_str();
    forEachKind(
        [&](PluginsEnum pid)
        {
            if (m_info[pid])
                m_info[pid]->CommonBindings.setSettingsDir(narrow.data());
        });
}

void SysCorePlugins::SendLogFolder()
{
    ScopedLock lock(m_mtx_PluginStatus);
    if (m_LogFolder.IsEmpty())
        return;
    const wxScopedCharBuffer narrow = m_LogFolder.utf8_str();
    forEachKind(
        [&](PluginsEnum pid)
        {
            if (m_info[pid])
                m_info[pid]->CommonBindings.setLogDir(narrow.data());
        });
}

// --------------------------------------------------------------------------------------
//  Queries
// --------------------------------------------------------------------------------------

bool SysCorePlugins::IsOpen(PluginsEnum pid) const
{
    ScopedLock lock(m_mtx_PluginStatus);
    const LoadedPlugin* plugin = m_info[pid].get();
    // Both flags are needed: Shutdown clears only isInitialized, and that alone must make the kind
    // count as closed.
    return plugin && plugin->isInitialized && plugin->isOpened;
}

bool SysCorePlugins::IsInitialized(PluginsEnum pid) const
{
    ScopedLock lock(m_mtx_PluginStatus);
    return m_info[pid] && m_info[pid]->isInitialized;
}

bool SysCorePlugins::IsLoaded(PluginsEnum pid) const
{
    return m_info[pid] != nullptr;
}

namespace
{
template <typename Pred>
bool anyKind(Pred pred)
{
    for (const PluginTypeInfo* pi = pluginTypeTable; pi->shortname; ++pi)
    {
        if (pred(pi->id))
            return true;
    }
    return false;
}
} // namespace

bool SysCorePlugins::AreAnyOpen() const
{
    return anyKind([&](PluginsEnum pid) { return IsOpen(pid); });
}

// Not the opposite of AreAnyOpen: with some kinds open and others closed, both are true.
bool SysCorePlugins::NeedsOpen() const
{
    return anyKind([&](PluginsEnum pid) { return !IsOpen(pid); });
}

bool SysCorePlugins::AreAnyInitialized() const
{
    // IsInitialized locks the same mutex again on this thread, so the mutex has to be recursive.
    // Holding it across the walk keeps the answer consistent over all kinds.
    ScopedLock lock(m_mtx_PluginStatus);
    return anyKind([&](PluginsEnum pid) { return IsInitialized(pid); });
}

bool SysCorePlugins::NeedsInit() const
{
    ScopedLock lock(m_mtx_PluginStatus);
    return anyKind([&](PluginsEnum pid) { return !IsInitialized(pid); });
}

bool SysCorePlugins::NeedsLoad() const
{
    return anyKind([&](PluginsEnum pid) { return !IsLoaded(pid); });
}

bool SysCorePlugins::AreAnyLoaded() const
{
    return anyKind([&](PluginsEnum pid) { return IsLoaded(pid); });
}

bool SysCorePlugins::AreLoaded() const
{
    ScopedLock lock(m_mtx_PluginStatus);
    // True only if no kind lacks a library, the opposite of NeedsLoad.
    return !anyKind([&](PluginsEnum pid) { return !IsLoaded(pid); });
}

wxString SysCorePlugins::GetName(PluginsEnum pid) const
{
    ScopedLock lock(m_mtx_PluginStatus);
    return m_info[pid] ? m_info[pid]->Name : GetTranslationString(L"Unloaded Plugin");
}

wxString SysCorePlugins::GetVersion(PluginsEnum pid) const
{
    ScopedLock lock(m_mtx_PluginStatus);
    return m_info[pid] ? m_info[pid]->Version : wxString(L"0.0");
}
