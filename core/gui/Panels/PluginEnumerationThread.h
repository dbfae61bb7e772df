#pragma once

// Probes the candidate plug-in libraries of a folder on a worker thread, so that a slow or
// misbehaving library cannot freeze the interface. Each finished file and the end of the run are
// posted to the selector panel as events carrying the thread's pointer, so the panel can ignore a
// thread it has replaced.

#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/event.h>

#include "System/PluginTypes.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"
#include "Widgets/wxGuiTools.h"

namespace Exception
{
// A file that is a library but lacks one of the identity exports.
class NotEnumerablePlugin : public BadStream
{
    TAVRO_EXCEPTION_CLASS(NotEnumerablePlugin)

    explicit NotEnumerablePlugin(const wxString& streamName = wxEmptyString) : BadStream(streamName) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};
} // namespace Exception

// Posted to the panel: client data is the sending thread, the int the index of the file probed.
wxDECLARE_EVENT(pxEvt_EnumerationProgress, wxCommandEvent);
// Posted once the last file was probed: client data is the sending thread.
wxDECLARE_EVENT(pxEvt_EnumerationFinished, wxCommandEvent);

struct PluginProbeResult
{
    u32 typeBits = 0;  // types served with the interface version the program requires
    u32 probeBits = 0; // non-zero once the library loaded and its identity exports were bound
    // Of typeBits, the types a load would take: a name, every entry point, a passed self-test.
    u32 loadableBits = 0;
    u32 triedBits = 0; // of loadableBits, the types whose trial (PluginTrial) passed
    wxString libraryName;
    wxString versionTexts[PluginId_Count]; // "%d.%d.%d" for each type that matched
};

// One library opened for its identity; destroying it frees the library.
class PluginEnumerator
{
public:
    // Throws Exception::BadStream when the file is no loadable library and
    // Exception::NotEnumerablePlugin when an identity export is missing.
    explicit PluginEnumerator(const wxString& plugpath);
    ~PluginEnumerator();
    PluginEnumerator(const PluginEnumerator&) = delete;
    PluginEnumerator& operator=(const PluginEnumerator&) = delete;

    wxString GetName() const;
    // A load refuses a library that answers no name.
    bool HasName() const { return m_getLibName() != nullptr; }
    u32 GetTypes() const { return m_typeAnswer; }
    u32 GetVersion(u32 typeBit) const;
    void* Handle() const { return m_lib; }
    // The library serves the kind with the interface version the program requires.
    bool Serves(const PluginTypeInfo& kind) const
    {
        return (m_typeAnswer & kind.typemask) && ((GetVersion(kind.typemask) >> 16) & 0xff) == kind.version;
    }

private:
    wxString m_plugpath;
    void* m_lib = nullptr;
    _PS2EgetLibType m_getLibType = nullptr;
    _PS2EgetLibName m_getLibName = nullptr;
    _PS2EgetLibVersion2 m_getLibVersion2 = nullptr;
    u32 m_typeAnswer = 0;
};

// The types for which the panel has to choose a library itself (none of the list is configured),
// with the folders a library is handed before its init. For those types the probe tries the
// libraries in list order, until one passes, the way the machine's first start calls them: init,
// open and close where the open needs nothing but the window handle it may ignore (SPU2, USB, FW,
// DEV9; the GS and PAD need the GS window, the CDVD a disc), then shutdown. Only while no
// plug-ins are loaded: a library already loaded is the same library to the dynamic loader.
struct PluginTrial
{
    u32 types = 0;
    std::string settingsFolder;
    std::string logFolder;
};

// The file list and the event target the thread works for (the selector panel).
class PluginEnumerationClient
{
public:
    virtual ~PluginEnumerationClient() = default;
    // Unchanged while a thread exists.
    virtual const wxArrayString& GetEnumeratedFiles() const = 0;
    virtual wxEvtHandler* GetEnumerationTarget() = 0;
};

class PluginEnumerationThread : public Threading::pxThread
{
public:
    // One result per file of the client's list; the thread does not run until Start.
    explicit PluginEnumerationThread(PluginEnumerationClient& client, PluginTrial trial = {});
    // Cancels the thread and waits for it.
    ~PluginEnumerationThread() override;

    // Complete once the progress event for the index was posted.
    const PluginProbeResult& Result(int index) const { return m_results[index]; }

protected:
    void RunThreadTask() override;

private:
    void ProbeFile(int index);

    PluginEnumerationClient& m_client;
    PluginTrial m_trial;
    u32 m_triedBits = 0; // the types a library has passed the trial for
    std::vector<PluginProbeResult> m_results;
    BusyCursorScope m_hourglass{Cursor_KindaBusy};
};
