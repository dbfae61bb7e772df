/*
 * Opens candidate plug-in libraries one after another on a worker thread, finds out which kinds
 * each serves and whether it would load, and reports through queued events. RunThreadTask walks
 * the client's list, and ProbeFile opens a file through a PluginEnumerator, fills the result slot
 * of that index and posts the index. A slot is finished before its event is queued and read only
 * afterwards, which takes the place of a lock. Cancellation takes effect between files, when no
 * library is open.
 */
#include "PluginEnumerationThread.h"

#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>

#include <wx/log.h>

#include "System/PluginManager.h"
#include "Utilities/Console.h"
#include "Utilities/FastFormatString.h"
#include "Utilities/Translation.h"

wxDEFINE_EVENT(pxEvt_EnumerationProgress, wxCommandEvent);
wxDEFINE_EVENT(pxEvt_EnumerationFinished, wxCommandEvent);

wxString Exception::NotEnumerablePlugin::DiagnosticText() const
{
    return L"File is not a TAVRO plugin\n" + PathPart(false);
}

wxString Exception::NotEnumerablePlugin::UserText() const
{
    return wxString(GetTranslation(L"File is not a TAVRO plugin")) + L"\n" + PathPart(true);
}

// --------------------------------------------------------------------------------------
//  PluginEnumerator
// --------------------------------------------------------------------------------------

PluginEnumerator::PluginEnumerator(const wxString& plugpath) : m_plugpath(plugpath)
{
    {
        wxLogNull quiet;
        // RTLD_NOW resolves the library's symbols here, so an unresolved function shows as a
        // failed open and not as a crash in a later call. RTLD_LOCAL keeps its exports out of the
        // global scope, which matters because plug-ins export the same names.
        m_lib = dlopen(plugpath.utf8_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!m_lib)
        throw Exception::BadStream(plugpath).SetBothMessages(L"File is not a valid dynamic library.");

    m_getLibType = reinterpret_cast<_PS2EgetLibType>(dlsym(m_lib, "PS2EgetLibType"));
    m_getLibName = reinterpret_cast<_PS2EgetLibName>(dlsym(m_lib, "PS2EgetLibName"));
    m_getLibVersion2 = reinterpret_cast<_PS2EgetLibVersion2>(dlsym(m_lib, "PS2EgetLibVersion2"));
    if (!m_getLibType || !m_getLibName || !m_getLibVersion2)
    {
        // The destructor does not run for an object whose constructor throws, so the library has
        // to be closed here.
        dlclose(m_lib);
        m_lib = nullptr;
        throw Exception::NotEnumerablePlugin(plugpath);
    }
    // The library is asked for its types once; GetTypes and Serves work from the stored answer.
    m_typeAnswer = m_getLibType();
}

PluginEnumerator::~PluginEnumerator()
{
    if (m_lib)
        dlclose(m_lib);
}

wxString PluginEnumerator::GetName() const
{
    // A library that answers no name is still listed, nameless.
    const char* name = m_getLibName();
    return name ? fromUTF8(name) : wxString();
}

u32 PluginEnumerator::GetVersion(u32 typeBit) const
{
    return m_getLibVersion2(typeBit);
}

// --------------------------------------------------------------------------------------
//  PluginEnumerationThread
// --------------------------------------------------------------------------------------

namespace
{
// A library's code runs with cancellation off: a thread cancelled inside the dynamic loader
// could leave it locked for the whole process. The thread is cancelled between files only.
void sleepMs(int ms)
{
    // The whole wait goes into the nanosecond field, which must stay below one second: 5 ms is
    // 5,000,000, and ms may be 999 at most. When a signal interrupts the sleep, the remaining time
    // is written back to ts and the loop sleeps the rest.
    timespec ts{0, ms * 1000000L};
    while (nanosleep(&ts, &ts) != 0)
    {
    }
}

template <typename Fn>
Fn entryPoint(void* lib, const PluginTypeInfo& kind, const char* suffix)
{
    // The export name is the kind's short name plus the suffix: a short name of "SPU2" with "init"
    // looks up "SPU2init".
    void* const symbol = dlsym(lib, (std::string(kind.shortname) + suffix).c_str());
    Fn fn;
    // Copying the bits avoids a cast between object and function pointer. A missing export comes
    // out as a null function pointer, which callers test before use.
    std::memcpy(&fn, &symbol, sizeof(fn));
    return fn;
}

// The library's self-test, as the load runs it: a library without one passes.
bool passesSelfTest(void* lib, const PluginTypeInfo& kind)
{
    const auto test = entryPoint<_PS2EPluginTest>(lib, kind, "test");
    return !test || test() == 0;
}

// Init, open and close where the kind's open takes only the window handle, then shutdown; true when
// init and open succeeded. Everything the trial opened it closes again.
bool passesTrial(void* lib, const PluginTypeInfo& kind, const PluginTrial& trial)
{
    if (const auto setDir = entryPoint<_PS2EPluginSetDir>(lib, kind, "setSettingsDir"))
        setDir(trial.settingsFolder.c_str());
    if (const auto setDir = entryPoint<_PS2EPluginSetDir>(lib, kind, "setLogDir"))
        setDir(trial.logFolder.c_str());
    const auto shutdown = entryPoint<_PS2EPluginShutdown>(lib, kind, "shutdown");
    // A missing init export yields -1 and so fails the trial just as an error code does.
    s32 initResult;
    if (kind.id == PluginId_PAD)
    {
        const auto init = entryPoint<_PADinit>(lib, kind, "init");
        initResult = init ? init(3) : -1;
    }
    else
    {
        const auto init = entryPoint<_PS2EPluginInit>(lib, kind, "init");
        initResult = init ? init() : -1;
    }
    if (initResult != 0)
        return false;

    // Kinds whose open is not tried keep this value and pass on a successful init alone.
    bool opened = true;
    const bool opensWithHandleOnly = kind.id == PluginId_SPU2 || kind.id == PluginId_USB ||
                                     kind.id == PluginId_FW || kind.id == PluginId_DEV9;
    if (opensWithHandleOnly)
    {
        const auto open = entryPoint<_PS2EdeviceOpen>(lib, kind, "open");
        GsWindowHandle none;
        opened = open && open(&none) == 0;
        const auto close = entryPoint<_PS2EPluginClose>(lib, kind, "close");
        if (opened && close)
            close();
    }
    // Init has succeeded at this point, so shutdown is due even when the open failed.
    if (shutdown)
        shutdown();
    return opened;
}
} // namespace

PluginEnumerationThread::PluginEnumerationThread(PluginEnumerationClient& client, PluginTrial trial)
    : m_client(client), m_trial(std::move(trial))
{
    const size_t count = client.GetEnumeratedFiles().size();
    try
    {
        // The slots are allocated once and not resized later, so references handed out by Result
        // stay valid while the thread fills other slots.
        m_results.resize(count);
    }
    catch (const std::bad_alloc&)
    {
        throw Exception::OutOfMemory(L"PluginSelectorResults")
            .SetDiagMsg(wxString::Format(L"Called from 'SafeList::ctor' [length=%u]", unsigned(count)));
    }
}

PluginEnumerationThread::~PluginEnumerationThread()
{
    // The members are destroyed after this body, so the thread must have ended by then: it still
    // uses the results and the trial.
    try
    {
        pxThread::Cancel(true);
    }
    DESTRUCTOR_CATCHALL
}

void PluginEnumerationThread::RunThreadTask()
{
    if (DevConsoleEnabled)
        DevConsole.WriteLine("Plugin Enumeration Thread started...");

    const wxArrayString& files = m_client.GetEnumeratedFiles();
    const int count = static_cast<int>(files.size());
    for (int i = 0; i < count; ++i)
    {
        sleepMs(i == 0 ? 2 : 5);
        // A cancelled run leaves here and does not post the finished event.
        TestCancel();
        ProbeFile(i);
    }

    wxCommandEvent* done = new wxCommandEvent(pxEvt_EnumerationFinished);
    done->SetClientData(this);
    // The queue takes ownership of the event, so it must not be deleted or used after this call.
    wxQueueEvent(m_client.GetEnumerationTarget(), done);
    if (DevConsoleEnabled)
        DevConsole.WriteLine("Plugin Enumeration Thread complete!");
}

void PluginEnumerationThread::ProbeFile(int index)
{
    Threading::ScopedNoCancel noCancel;
    const wxString& path = m_client.GetEnumeratedFiles()[index];
    PluginProbeResult& result = m_results[index];
    // This stays zero when the file cannot be opened or lacks an identity export, which is how the
    // panel recognises a failed file.
    result.probeBits = 0;
    try
    {
        PluginEnumerator probe(path);
        result.libraryName = probe.GetName();
        const u32 types = probe.GetTypes();
        for (const PluginTypeInfo* row = pluginTypeTable; row->shortname; ++row)
        {
            result.probeBits |= row->typemask;
            if (!(types & row->typemask))
                continue;
            if (probe.Serves(*row))
            {
                result.typeBits |= row->typemask;
                // The order matters: the self-test runs library code, and is reached only when the
                // library has a name and no entry point is missing.
                if (probe.HasName() && MissingPluginExport(row->id, probe.Handle()).empty() &&
                    passesSelfTest(probe.Handle(), *row))
                {
                    result.loadableBits |= row->typemask;
                    // Types still without a passing library are left after masking: with wanted
                    // bits 0110 and passed bits 0010, only a row with mask 0100 is tried. A failed
                    // trial sets no bit, so the next file gets its turn.
                    const bool wanted = (m_trial.types & ~m_triedBits & row->typemask) != 0;
                    if (wanted && passesTrial(probe.Handle(), *row, m_trial))
                    {
                        result.triedBits |= row->typemask;
                        m_triedBits |= row->typemask;
                    }
                }
                const u32 version = probe.GetVersion(row->typemask);
                // An answer of 0x05020103 is shown as "1.3.5". The remaining byte, 02 in bits 16
                // to 23, is the interface version that Serves compares.
                result.versionTexts[row->id] = wxString::Format(L"%d.%d.%d", (version >> 8) & 0xff,
                                                                version & 0xff, (version >> 24) & 0xff);
            }
            else
            {
                Console.WriteWarning(L"%s Plugin %s:  Version %x != %x",
                                     wxString::FromUTF8(row->shortname).wc_str(), path.wc_str(),
                                     (probe.GetVersion(row->typemask) >> 16) & 0xff, row->version);
            }
        }
    }
    catch (const Exception::BadStream& ex)
    {
        // NotEnumerablePlugin derives from BadStream, so a library that is no plug-in also ends
        // here with a warning.
        Console.WriteWarning(L"%s", ex.DiagnosticText().wc_str());
    }
    // Anything else a library throws ends its own probe, not the run: the remaining files are still
    // probed and the panel still hears of the end. The library's answers so far are dropped.
    catch (const abi::__forced_unwind&)
    {
        // Thread cancellation unwinds the stack as this exception and the runtime aborts the
        // process if it is swallowed, so it must be rethrown and its handler must stand before the
        // catch-all.
        throw;
    }
    catch (const Exception::BaseException& ex)
    {
        result = PluginProbeResult();
        Console.WriteError(L"(PluginSelector) %s failed while being probed: %s", path.wc_str(),
                           ex.DiagnosticText().wc_str());
    }
    catch (const std::exception& ex)
    {
        result = PluginProbeResult();
        Console.WriteError(L"(PluginSelector) %s failed while being probed: %s", path.wc_str(),
                           fromUTF8(ex.what()).wc_str());
    }
    catch (...)
    {
        result = PluginProbeResult();
        Console.WriteError(L"(PluginSelector) %s failed while being probed: unknown error", path.wc_str());
    }

    // The event is also sent for a file that failed, so the panel can count one step per file.
    wxCommandEvent* progress = new wxCommandEvent(pxEvt_EnumerationProgress);
    progress->SetClientData(this);
    progress->SetInt(index);
    wxQueueEvent(m_client.GetEnumerationTarget(), progress);
}
