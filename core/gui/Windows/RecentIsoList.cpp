/*
 * Keeps a bounded list of image paths and mirrors it as radio items at the end of a menu the
 * tracker does not own. Paths arrive through Add or the settings event, are normalized, and get
 * one menu item each; a chosen item is matched back to its path by id and handed to
 * SwapOrReset_Iso. RemoveAllFromMenu drops the items but keeps the paths, so Repopulate can show
 * them again. It must run before the menu is destroyed, since the item pointers refer into that
 * menu.
 */
#include "RecentIsoList.h"

#include <wx/config.h>
#include <wx/menu.h>

#include "App/App.h"
#include "App/AppCoreThread.h"
#include "MainFrame.h"
#include "Utilities/IniInterface.h"
#include "Utilities/Path.h"

RecentIsoTracker::RecentIsoTracker(wxMenu* menu)
    : m_Menu(menu), m_MaxLength(appConfig ? appConfig->RecentIsoCount : 12)
{
    // Bound without an id, so a menu command of any id that reaches this handler runs OnSelect,
    // which skips the ones it does not know.
    Bind(wxEVT_MENU, &RecentIsoTracker::OnSelect, this);
}

RecentIsoTracker::~RecentIsoTracker()
{
    Unbind(wxEVT_MENU, &RecentIsoTracker::OnSelect, this);
}

void RecentIsoTracker::Add(const wxString& src)
{
    if (src.empty())
        return;
    const wxString normalized = Path::Normalize(src);
    if (m_Items.empty())
    {
        // The separator comes with the first entry, so an empty list adds nothing below the menu's
        // own commands.
        if (m_Menu && !m_Separator)
            m_Separator = m_Menu->AppendSeparator();
    }
    else
    {
        for (size_t i = 0; i < m_Items.size(); ++i)
        {
            if (m_Items[i].Filename == normalized)
            {
                // A known path is only selected, not moved: the order is that of first insertion,
                // not of last use.
                m_cursel = int(i);
                if (m_Items[i].ItemPtr)
                    m_Items[i].ItemPtr->Check();
                return;
            }
        }
    }
    m_Items.push_back({normalized, nullptr});
    m_cursel = int(m_Items.size()) - 1;
    InsertIntoMenu(m_cursel);
    // The oldest entries leave the list; the current index stays on the new entry.
    while (m_Items.size() > m_MaxLength)
    {
        if (m_Menu && m_Items.front().ItemPtr)
            m_Menu->Destroy(m_Items.front().ItemPtr);
        m_Items.erase(m_Items.begin());
        // Each erase shifts the new entry down by one: with a limit of 12, the 13th entry has
        // index 12 and ends at 11.
        --m_cursel;
    }
}

void RecentIsoTracker::Remove(const wxString& src)
{
    const wxString normalized = Path::Normalize(src);
    for (size_t i = 0; i < m_Items.size(); ++i)
    {
        if (m_Items[i].Filename != normalized)
            continue;
        if (m_Menu && m_Items[i].ItemPtr)
            m_Menu->Destroy(m_Items[i].ItemPtr);
        m_Items.erase(m_Items.begin() + long(i));
        // Keeps the index on the same entry when an earlier one goes: with index 2, removing entry
        // 0 gives 1. Removing the current entry selects the one before it, or leaves 0.
        if (m_cursel >= int(i) && m_cursel > 0)
            --m_cursel;
        if (m_Items.empty() && m_Menu && m_Separator)
        {
            m_Menu->Destroy(m_Separator);
            m_Separator = nullptr;
        }
        return;
    }
}

void RecentIsoTracker::InsertIntoMenu(int id)
{
    if (!m_Menu)
        return;
    RecentIsoEntry& entry = m_Items[id];
    // wxID_ANY makes wxWidgets generate the id that OnSelect later compares; the full path serves
    // as the help text.
    entry.ItemPtr = m_Menu->AppendRadioItem(wxID_ANY, Path::GetFilename(entry.Filename), entry.Filename);
    if (id == m_cursel)
        entry.ItemPtr->Check();
}

void RecentIsoTracker::RemoveAllFromMenu()
{
    if (!m_Menu)
        return;
    for (RecentIsoEntry& entry : m_Items)
    {
        if (entry.ItemPtr)
            m_Menu->Destroy(entry.ItemPtr);
        entry.ItemPtr = nullptr;
    }
    if (m_Separator)
    {
        m_Menu->Destroy(m_Separator);
        m_Separator = nullptr;
    }
}

void RecentIsoTracker::Clear()
{
    RemoveAllFromMenu();
    m_Items.clear();
    m_cursel = 0;
    Repopulate();
}

void RecentIsoTracker::Repopulate()
{
    if (m_Items.empty() || !m_Menu)
        return;
    m_Separator = m_Menu->AppendSeparator();
    for (size_t i = 0; i < m_Items.size(); ++i)
        InsertIntoMenu(int(i));
}

void RecentIsoTracker::OnSelect(wxCommandEvent& evt)
{
    size_t i = 0;
    while (i < m_Items.size() && !(m_Items[i].ItemPtr && m_Items[i].ItemPtr->GetId() == evt.GetId()))
        ++i;
    if (i == m_Items.size())
    {
        evt.Skip();
        return;
    }
    m_cursel = int(i);
    // A copy, so the path stays valid if the list changes during the swap.
    const wxString file = m_Items[i].Filename;
    CorePopupScope paused;
    SwapOrReset_Iso(m_Menu ? m_Menu->GetWindow() : nullptr, paused, file,
                    FormatWithAppName(_("You have selected the following ISO image into %s:\n\n")));
    paused.AllowResume();
}

void RecentIsoTracker::AppStatusEvent_OnSettingsLoadSave(const AppSettingsEventInfo& evt)
{
    IniAccess& ini = *evt.ini;
    wxConfigBase* config = ini.GetConfig();
    if (!config)
        return;
    const bool recording = config->IsRecordingDefaults();
    // With recording on, wxConfig writes the default of each missing entry it reads; the previous
    // setting is restored at the end.
    config->SetRecordDefaults(false);
    if (ini.IsLoading())
    {
        // The entries stay in the list; a reload only rebuilds what the menu shows.
        RemoveAllFromMenu();
        m_Items.clear();
        m_cursel = 0;
        m_MaxLength = appConfig ? appConfig->RecentIsoCount : m_MaxLength;
        {
            IniGroupScope group(ini, L"RecentIso");
            for (unsigned int i = 0; i < m_MaxLength; ++i)
            {
                wxString name;
                ini.Entry(wxString::Format(L"Filename%02u", i), name, wxString());
                // Reading from 00 upwards restores the oldest-first order, and Add ignores the
                // empty names of unused slots.
                Add(name);
            }
        }
        if (appConfig)
            Add(appConfig->CurrentIso);
    }
    else
    {
        // Without this, a list that became shorter would leave its old higher-numbered entries
        // behind.
        config->DeleteGroup(L"RecentIso");
        IniGroupScope group(ini, L"RecentIso");
        for (size_t i = 0; i < m_Items.size(); ++i)
            ini.Entry(wxString::Format(L"Filename%02u", unsigned(i)), m_Items[i].Filename, wxString());
    }
    config->SetRecordDefaults(recording);
}

RecentIsoMenuSet::RecentIsoMenuSet() : Menu(new wxMenu)
{
    Menu->Append(MenuId_IsoBrowse, _("Browse..."), _("Browse for an Iso that is not in your recent history."));
    Manager = std::make_unique<RecentIsoTracker>(Menu.get());
}

RecentIsoMenuSet::~RecentIsoMenuSet()
{
    // The tracker holds pointers into the menu: the menu goes first, with the tracker told so.
    Manager->RemoveAllFromMenu();
    Menu.reset();
    Manager.reset();
}

RecentIsoMenuSet* appRecentIsoList()
{
    TavroApp* app = tavroApp();
    return app ? app->RecentIsoList.get() : nullptr;
}
