/*
 * Runs the page on which the user picks a library for each plug-in kind. EnumerateFolder lists the
 * search folder, RebuildList empties the boxes and starts the worker thread, each progress event
 * adds entries, and the finished event chooses defaults and shows the lists. Box entries carry an
 * index into m_FileList, which the thread reads too, so the list must not change under either of
 * them. Apply stores the choices and shows the load dialog when a path changed. While plug-ins are
 * loaded, only the configured library of a kind may be configured.
 */
#include "PluginSelectorPanel.h"

#include <algorithm>
#include <dlfcn.h>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "App/App.h"
#include "App/AppConfig.h"
#include "App/AppCorePlugins.h"
#include "App/AppCoreThread.h"
#include "Dialogs/ApplyPluginsDialog.h"
#include "DirPickerPanel.h"
#include "System/PluginErrors.h"
#include "Utilities/Console.h"
#include "Utilities/Path.h"
#include "Utilities/Translation.h"
#include "Widgets/pxStaticText.h"

wxDEFINE_EVENT(pxEvt_ShowPluginProgress, wxCommandEvent);

namespace
{
const wxChar* applyFailedText()
{
    return TranslateMessageKey(L".Error:PluginSelector:ApplyFailed",
                               L"All plugins must have valid selections for %s to run.  If you are unable to "
                               L"make a valid selection due "
                               L"to missing plugins or an incomplete install of %s, then press cancel to "
                               L"close the Configuration panel.");
}

// The index into the file list a combo box item carries.
int itemFileIndex(const wxComboBox& combo, int item)
{
    // The number itself is stored in the pointer, so there is nothing to free. File 0 is carried
    // as a null pointer; null therefore does not mean that an entry has no file.
    return static_cast<int>(reinterpret_cast<intptr_t>(combo.GetClientData(item)));
}

wxString shortName(const PluginTypeInfo& row)
{
    return wxString::FromUTF8(row.shortname);
}
} // namespace

// --------------------------------------------------------------------------------------
//  SelectionPanel
// --------------------------------------------------------------------------------------

PluginSelectorPanel::SelectionPanel::SelectionPanel(PluginSelectorPanel* parent)
    : wxPanelWithHelpers(parent, wxVERTICAL)
{
    // One row per kind: name, box, button. The box column takes the spare width.
    auto* grid = new wxFlexGridSizer(PluginId_Count, 3, 16, 10);
    grid->AddGrowableCol(1);
    grid->SetFlexibleDirection(wxHORIZONTAL);
    for (const PluginTypeInfo* row = pluginTypeTable; row->shortname; ++row)
    {
        grid->Add(new wxStaticText(this, wxID_ANY, shortName(*row)),
                  wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
        // The boxes are not sorted, so an entry keeps the position Append returned and
        // OnFileEnumerated can remember it.
        m_combobox[row->id] = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                             0, nullptr, wxCB_READONLY);
        grid->Add(m_combobox[row->id], wxSizerFlags().Expand());
        m_configbutton[row->id] = new wxButton(this, ButtonId_Configure, _("Configure..."));
        // The buttons share one window id, so a single binding serves them; the client data tells
        // OnConfigureClicked which kind was meant.
        m_configbutton[row->id]->SetClientData(reinterpret_cast<void*>(intptr_t(row->id)));
        grid->Add(m_configbutton[row->id]);
    }
    GetSizer()->Add(grid, wxSizerFlags().Expand());
    GetSizer()->AddSpacer(6);

    m_folderPicker = new DirPickerPanel(this, FolderIndex_Plugins, _("Plugins Search Path:"),
                                        _("Select a folder with TAVRO plugins"));
    GetSizer()->Add(m_folderPicker, wxSizerFlags().Expand().Border(wxALL, 4));
    // The hint goes into the picker's own sizer, so it appears inside that control and not below
    // it.
    m_folderPicker->GetSizer()->Add(
        &m_folderPicker->Heading(
            _("Click the Browse button to select a different folder for TAVRO plugins.")),
        wxSizerFlags().Expand());
}

// Emptying the boxes also drops the file indices they carry, which would be meaningless against a
// new list. Without a selection there is nothing to configure, so the buttons go off as well.
void PluginSelectorPanel::SelectionPanel::Reset()
{
    for (int pid = 0; pid < PluginId_Count; ++pid)
    {
        m_combobox[pid]->Clear();
        m_combobox[pid]->SetSelection(wxNOT_FOUND);
        m_configbutton[pid]->Disable();
    }
}

// Turns a window id from an event into a kind; -1 means the event came from some other combo box.
int PluginSelectorPanel::SelectionPanel::FindComboBox(int id) const
{
    for (int pid = 0; pid < PluginId_Count; ++pid)
        if (m_combobox[pid]->GetId() == id)
            return pid;
    return -1;
}

// --------------------------------------------------------------------------------------
//  ProgressPanel
// --------------------------------------------------------------------------------------

PluginSelectorPanel::ProgressPanel::ProgressPanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL)
{
    pxHeadingText& heading = Heading(_("Enumerating available plugins..."));
    SetBoldFont(&heading);
    // This range holds only until EnumerateFolder sets one from the number of files found.
    m_gauge = new wxGauge(this, wxID_ANY, 10);
    SetToolTipText(m_gauge, _("I'm givin' her all she's got, Captain!"));
    // Without automatic resizing the label keeps its width when the text changes, so file names of
    // different lengths stay centred.
    m_label = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);

    GetSizer()->Add(&heading, wxSizerFlags().Expand());
    GetSizer()->Add(m_gauge, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 32));
    GetSizer()->Add(m_label, wxSizerFlags().Expand().Border(wxALL, 4));
    GetSizer()->Fit(this);
}

void PluginSelectorPanel::ProgressPanel::Reset()
{
    m_progress = 0;
    m_gauge->SetValue(0);
    m_label->SetLabel(wxEmptyString);
}

void PluginSelectorPanel::ProgressPanel::Advance(const wxString& label)
{
    m_label->SetLabel(label);
    // The count runs on past the range, but the gauge must not be given more than its range, so
    // the value is capped.
    ++m_progress;
    // The range is set short of the file count: the last files only fill the bar.
    m_gauge->SetValue(std::min(m_progress, m_gauge->GetRange()));
}

// --------------------------------------------------------------------------------------
//  PluginSelectorPanel
// --------------------------------------------------------------------------------------

PluginSelectorPanel::PluginSelectorPanel(wxWindow* parent) : SelectorPanelBase(parent)
{
    m_StatusPanel = new ProgressPanel(this);
    m_ComponentBoxes = new SelectionPanel(this);
    // The progress display is placed by hand, over where the lists are. The lists are hidden until
    // the first enumeration ends, but the dialog or wizard around the page takes its size from
    // them when it is first laid out.
    GetSizer()->Add(m_ComponentBoxes, wxSizerFlags().Expand().Border(wxALL, 4).ReserveSpaceEvenIfHidden());
    m_StatusPanel->Hide();
    m_ComponentBoxes->Hide();

    Bind(pxEvt_EnumerationProgress, &PluginSelectorPanel::OnFileEnumerated, this);
    Bind(pxEvt_EnumerationFinished, &PluginSelectorPanel::OnEnumerationFinished, this);
    Bind(pxEvt_ShowPluginProgress, &PluginSelectorPanel::OnShowProgress, this);
    // Command events travel up from the child panel, so one binding here covers the boxes of all
    // kinds.
    Bind(wxEVT_COMBOBOX, &PluginSelectorPanel::OnPluginSelected, this);
    Bind(wxEVT_BUTTON, &PluginSelectorPanel::OnConfigureClicked, this, ButtonId_Configure);

    // EnumerateFolder takes its folder from the picker, which therefore needs the configured path
    // from the start.
    m_ComponentBoxes->GetDirPicker().LoadFromSettings();
}

PluginSelectorPanel::~PluginSelectorPanel()
{
    // The thread reads the file list: it goes first.
    m_EnumeratorThread.reset();
}

const wxArrayString& PluginSelectorPanel::GetEnumeratedFiles() const
{
    // The function returns a reference, so it needs an object that outlives the call even when
    // there is no list.
    static const wxArrayString none;
    return m_FileList ? *m_FileList : none;
}

// An empty string stands for no selection, no file list or an index outside the list; callers need
// only this one test.
wxString PluginSelectorPanel::SelectedFile(int pid) const
{
    const wxComboBox& combo = m_ComponentBoxes->GetComboBox(pid);
    const int sel = combo.GetSelection();
    if (sel == wxNOT_FOUND || !m_FileList)
        return wxString();
    const int index = itemFileIndex(combo, sel);
    return index >= 0 && size_t(index) < m_FileList->size() ? (*m_FileList)[index] : wxString();
}

void PluginSelectorPanel::LoadFromSettings()
{
    m_ComponentBoxes->GetDirPicker().LoadFromSettings();
}

// The result tells whether the file list is the same as before, so that the boxes still fit it.
// With a thread at work the folder is not read at all, since replacing the list would pull it away
// from that thread. An empty folder gives false even twice in a row, because no earlier list
// remains to compare with.
bool PluginSelectorPanel::EnumerateFolder()
{
    if (m_EnumeratorThread)
        return true;

    auto found = std::make_unique<wxArrayString>();
    const int count = GetPluginFileList(m_ComponentBoxes->GetDirPicker().GetPath(), found.get());
    // The comparison has to come before the move below, which hands the new list over.
    const bool unchanged = m_FileList && *m_FileList == *found;
    if (count > 0)
    {
        m_FileList = std::move(found);
        // For 20 files the range is 20 - 2 - 1 = 17, so the bar is full after the 17th file. A
        // single file gives 0, which is raised to 1.
        const int range = count - count / 8 - 1;
        m_StatusPanel->GetGauge().SetRange(range > 1 ? range : 1);
    }
    else
        m_FileList.reset();
    return unchanged;
}

void PluginSelectorPanel::RebuildList()
{
    m_ComponentBoxes->Reset();
    // -1 means that no acceptable library has been seen for the kind yet.
    std::fill(std::begin(m_firstLoadable), std::end(m_firstLoadable), -1);
    if (!m_FileList)
    {
        // With no files there is no thread to wait for, so the closing steps run at once. The
        // event carries no client data, which lets it past the handler's test for a replaced run.
        wxCommandEvent nothing(pxEvt_EnumerationFinished);
        OnEnumerationFinished(nothing);
        return;
    }

    m_ComponentBoxes->Hide();
    EnableWizardForward(false);
    // Queued and not called directly, so the display is placed after the current handler has
    // returned. AddPendingEvent copies the event, so a local one is enough. It is queued before
    // the thread starts and is therefore handled ahead of the finished event, which hides the
    // display again.
    wxCommandEvent show(pxEvt_ShowPluginProgress);
    AddPendingEvent(show);

    PluginTrial trial;
    if (!corePlugins->AreLoaded())
    {
        for (const PluginTypeInfo* row = pluginTypeTable; row->shortname; ++row)
        {
            // A kind with its configured file in the list needs no trial, because OnFileEnumerated
            // selects that file whatever its test results are.
            const bool listed =
                std::any_of(m_FileList->begin(), m_FileList->end(),
                            [&](const wxString& file) { return AppConfig::IsConfiguredFile(row->id, file); });
            if (!listed)
                trial.types |= row->typemask;
        }
        trial.settingsFolder = GetSettingsFolder().ToString().utf8_string();
        trial.logFolder = GetDefaultLogsFolder().ToString().utf8_string();
    }
    // Copied before the trial is moved into the thread; OnFileEnumerated needs it to know which
    // result bits decide for a kind.
    m_trialTypes = trial.types;
    auto thread = std::make_unique<PluginEnumerationThread>(*this, std::move(trial));
    m_EnumeratorThread = std::move(thread); // the replaced thread is cancelled and waited for
    m_EnumeratorThread->Start();
}

void PluginSelectorPanel::OnShowProgress(wxCommandEvent&)
{
    // The lists are hidden but keep their space in the sizer, so their size still serves as a
    // measure.
    const wxSize lists = m_ComponentBoxes->GetSize();
    m_StatusPanel->SetSize(wxSize(lists.x - 8, m_StatusPanel->GetSize().y));
    m_StatusPanel->CentreOnParent();
    m_StatusPanel->Show();
}

// The forward button is looked up by its standard id among the grandparent's windows. Where there
// is no such button, the call does nothing.
void PluginSelectorPanel::EnableWizardForward(bool enable)
{
    if (wxWindow* grandParent = GetGrandParent())
        if (wxWindow* forward = grandParent->FindWindow(wxID_FORWARD))
            forward->Enable(enable);
}

void PluginSelectorPanel::OnFileEnumerated(wxCommandEvent& evt)
{
    // Events of a replaced thread may still be waiting in the queue. The pointer is only compared,
    // not followed, because that thread may already be gone; its index would refer to another
    // run's results.
    if (!m_FileList || !m_EnumeratorThread || evt.GetClientData() != m_EnumeratorThread.get())
        return;
    const int index = evt.GetInt();
    const int count = static_cast<int>(m_FileList->size());
    if (index < 0 || index >= count)
        return;

    // This file is done, so the label names the one being probed next: of three files, index 0
    // shows file 1, and index 2 shows the closing text.
    m_StatusPanel->Advance(index < count - 1 ? (*m_FileList)[index + 1] : _("Completing tasks..."));

    const wxString& path = (*m_FileList)[index];
    const PluginProbeResult& result = m_EnumeratorThread->Result(index);
    if (result.probeBits == 0)
        Console.WriteError(L"Some kinda plugin failure: %s", path.wc_str());

    for (const PluginTypeInfo* row = pluginTypeTable; row->shortname; ++row)
    {
        if (!(result.probeBits & result.typeBits & row->typemask))
            continue;
        wxComboBox& combo = m_ComponentBoxes->GetComboBox(row->id);
        // A library that serves several kinds gets an entry in the box of each, with the version
        // it reports for that kind.
        const int item =
            combo.Append(wxString::Format(L"%s %s [%s]", result.libraryName, result.versionTexts[row->id],
                                          Path::GetFilenameWithoutExt(path)),
                         reinterpret_cast<void*>(intptr_t(index)));
        // For a kind that was put on trial, only a library that passed it may become the default;
        // for the others, passing the load checks is enough.
        const u32 acceptable = (m_trialTypes & row->typemask) ? result.triedBits : result.loadableBits;
        // The first acceptable entry wins, and its position in the box is kept, not the file
        // index. If files 0 and 3 serve the kind and only file 3 is acceptable, this holds 1 while
        // that entry carries 3.
        if (m_firstLoadable[row->id] < 0 && (acceptable & row->typemask))
            m_firstLoadable[row->id] = item;
        // The configured file is selected even if it failed the checks. Its button needs no test
        // for loaded plug-ins, since the configured library may be configured in either state.
        if (AppConfig::IsConfiguredFile(row->id, path))
        {
            combo.SetSelection(item);
            m_ComponentBoxes->GetConfigButton(row->id).Enable();
        }
    }
}

void PluginSelectorPanel::OnEnumerationFinished(wxCommandEvent& evt)
{
    // The end of a replaced run must not end the run that replaced it.
    if (evt.GetClientData() && evt.GetClientData() != m_EnumeratorThread.get())
        return;
    // This waits for the thread to end and discards its results, which the progress events have
    // already turned into entries. It also lets EnumerateFolder read the folder again.
    m_EnumeratorThread.reset();

    for (int pid = 0; pid < PluginId_Count; ++pid)
    {
        wxComboBox& combo = m_ComponentBoxes->GetComboBox(pid);
        // Only kinds whose configured file was not found are still without a selection here. An
        // empty box stays unselected, and Apply refuses it later.
        if (combo.GetCount() > 0 && combo.GetSelection() == wxNOT_FOUND)
        {
            // When no library was acceptable, max(-1, 0) picks the first entry, so the user at
            // least sees a candidate.
            combo.SetSelection(std::max(m_firstLoadable[pid], 0));
            // The entry chosen here is not the configured one, so it can be configured only while
            // no plug-ins are loaded.
            m_ComponentBoxes->GetConfigButton(pid).Enable(!corePlugins->AreLoaded());
        }
    }

    m_ComponentBoxes->Show();
    m_StatusPanel->Hide();
    m_StatusPanel->Reset();
    EnableWizardForward(true);
    Layout();
}

void PluginSelectorPanel::OnPluginSelected(wxCommandEvent& evt)
{
    // The dialog sees the change too (its Apply button).
    evt.Skip();
    if (IsBeingDeleted() || m_ComponentBoxes->IsBeingDeleted())
        return;
    const int pid = m_ComponentBoxes->FindComboBox(evt.GetId());
    if (pid < 0)
        return;
    // With plug-ins loaded, the button works only for the configured file; with none loaded, it
    // works for whatever is selected.
    m_ComponentBoxes->GetConfigButton(pid).Enable(
        !corePlugins->AreLoaded() ||
        AppConfig::IsConfiguredFile(static_cast<PluginsEnum>(pid), SelectedFile(pid)));
}

void PluginSelectorPanel::PluginStatusListener::DispatchEvent(const PluginEventType& status)
{
    m_panel.OnPluginStatusChanged(status);
}

// Only a completed load or unload matters to the buttons; other stages are ignored. Kinds without
// a selection keep the state Reset gave them.
void PluginSelectorPanel::OnPluginStatusChanged(PluginEventType status)
{
    if (status != CorePlugins_Loaded && status != CorePlugins_Unloaded)
        return;
    if (IsBeingDeleted())
        return;
    for (int pid = 0; pid < PluginId_Count; ++pid)
    {
        if (m_ComponentBoxes->GetComboBox(pid).GetSelection() == wxNOT_FOUND)
            continue;
        m_ComponentBoxes->GetConfigButton(pid).Enable(
            m_FileList && AppConfig::IsConfiguredFile(static_cast<PluginsEnum>(pid), SelectedFile(pid)));
    }
}

void PluginSelectorPanel::OnConfigureClicked(wxCommandEvent& evt)
{
    if (IsBeingDeleted())
        return;
    auto* button = dynamic_cast<wxButton*>(evt.GetEventObject());
    if (!button)
        return;
    const int pid = static_cast<int>(reinterpret_cast<intptr_t>(button->GetClientData()));
    if (pid < 0 || pid >= PluginId_Count)
        return;
    const wxString file = SelectedFile(pid);
    if (file.IsEmpty())
        return;
    const PluginsEnum id = static_cast<PluginsEnum>(pid);
    // Tested again at the click, so the rule does not depend on the button's state being up to
    // date.
    if (corePlugins->AreLoaded() && !AppConfig::IsConfiguredFile(id, file))
    {
        Console.WriteWarning("(PluginSelector) Plugin name mismatch, configuration request ignored.");
        return;
    }

    // If the library is already loaded, the dynamic loader returns the same instance and counts
    // one more reference. The configuration then acts on the running plug-in, and the dlclose at
    // the end only gives this reference back.
    void* lib = dlopen(file.utf8_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return;
    // The table is indexed by the kind's number here, so its rows must stand in the order of the
    // ids.
    const std::string prefix = pluginTypeTable[pid].shortname;
    if (auto configure = reinterpret_cast<_PS2EPluginConfigure>(dlsym(lib, (prefix + "configure").c_str())))
    {
        // Other windows stay disabled and the core paused for the length of this block. The two
        // scopes end in reverse order, and only then is the library closed.
        wxWindowDisabler disabled;
        CorePauseScope paused(new SysExecEvent_SaveSinglePlugin(id));
        // With no plug-ins loaded, the library was opened just for this call and has not been told
        // its folders, so they are passed before configure runs.
        if (!corePlugins->AreLoaded())
        {
            const wxCharBuffer settings = GetSettingsFolder().ToString().mb_str();
            const wxCharBuffer logs = GetDefaultLogsFolder().ToString().mb_str();
            if (auto setDir =
                    reinterpret_cast<_PS2EPluginSetDir>(dlsym(lib, (prefix + "setSettingsDir").c_str())))
                setDir(settings.data());
            if (auto setDir = reinterpret_cast<_PS2EPluginSetDir>(dlsym(lib, (prefix + "setLogDir").c_str())))
                setDir(logs.data());
        }
        configure();
        // Reached only when configure has returned normally; if it throws, the scope ends without
        // this call.
        paused.AllowResume();
    }
    dlclose(lib);
}

void PluginSelectorPanel::Apply()
{
    // Without a file list the boxes are empty, so the configured files are left as they are and no
    // refusal is raised.
    if (!m_FileList)
        return;

    // The old settings are copied before anything is written, because the loop below has to
    // compare the old paths with the new ones.
    const AppConfig before(*appConfig);
    for (const PluginTypeInfo* row = pluginTypeTable; row->shortname; ++row)
    {
        const wxString file = SelectedFile(row->id);
        if (file.IsEmpty())
        {
            const wxString name = shortName(*row);
            throw Exception::CannotApplySettings(this)
                .SetDiagMsg(wxString::Format(
                    L"PluginSelectorPanel: Invalid or missing selection for the %s plugin.", name))
                .SetUserMsg(wxString::Format(_("Please select a valid plugin for the %s."), name) + L"\n\n" +
                            FormatWithAppName(applyFailedText()));
        }
        // The slots are shifted by one against the plug-in ids: id 0 goes to slot 1, and slot 0 is
        // not written here.
        appConfig->BaseFilenames.Files[row->id + 1] = wxFileName(file);
    }
    appConfig->Folders.ApplyDefaults();

    for (const PluginTypeInfo* row = pluginTypeTable; row->shortname; ++row)
    {
        // The old path is built from the copied folder and file name together, so the comparison
        // is between full paths and not just names.
        const wxString old =
            Path::Combine(before.Folders.Plugins, before.BaseFilenames.Plugins(row->id)).GetFullPath();
        if (old == AppConfig::PluginFilePath(row->id))
            continue;
        try
        {
            ApplyPluginsDialog dialog;
            // A cancel is the user's own decision, so this refusal carries a text for the log but
            // none for the user.
            if (dialog.ShowModal() == wxID_CANCEL)
                throw Exception::CannotApplySettings(this)
                    .SetDiagMsg(L"User canceled plugin load process.")
                    .Quiet();
        }
        catch (Exception::PluginError& ex)
        {
            // A plug-in's load error becomes a refusal of this page, so the caller has one kind of
            // exception to handle and the user learns which plug-in failed and why.
            throw Exception::CannotApplySettings(this)
                .SetDiagMsg(ex.DiagnosticText())
                .SetUserMsg(wxString::Format(_("The selected %s plugin failed to load.\n\nReason: %s\n\n"),
                                             wxString::FromUTF8(pluginShortName(ex.PluginId)),
                                             ex.UserText()) +
                            FormatWithAppName(applyFailedText()));
        }
        // One changed path is enough: the dialog is shown at most once, however many kinds have
        // changed.
        break;
    }
}
