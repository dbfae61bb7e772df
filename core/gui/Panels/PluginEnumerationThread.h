#pragma once

// Probes the candidate plug-in libraries of a folder on a worker thread, so that a slow or
// misbehaving library cannot freeze the interface. Each finished file and the end of the run are
// posted to the selector panel as events carrying the thread's pointer, so the panel can ignore a
// thread it has replaced.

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
    u32 loadableBits = 0; // of typeBits, the types whose entry points a load would all find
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
    explicit PluginEnumerationThread(PluginEnumerationClient& client);
    // Cancels the thread and waits for it.
    ~PluginEnumerationThread() override;

    // Complete once the progress event for the index was posted.
    const PluginProbeResult& Result(int index) const { return m_results[index]; }

protected:
    void RunThreadTask() override;

private:
    void ProbeFile(int index);

    PluginEnumerationClient& m_client;
    std::vector<PluginProbeResult> m_results;
    BusyCursorScope m_hourglass{Cursor_KindaBusy};
};
