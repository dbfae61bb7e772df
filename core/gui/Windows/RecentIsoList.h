#pragma once

// The recent disc images of the CD/DVD menu's ISO selector: a bounded list, oldest first, stored
// in the settings group "RecentIso", shown as radio entries below "Browse...".

#include <memory>
#include <vector>

#include <wx/event.h>

#include "App/AppEventListeners.h"

class wxMenu;
class wxMenuItem;

class RecentIsoTracker : public wxEvtHandler, public EventListener_AppStatus
{
public:
    struct RecentIsoEntry
    {
        wxString Filename;
        wxMenuItem* ItemPtr = nullptr;
    };

protected:
    std::vector<RecentIsoEntry> m_Items;
    wxMenu* m_Menu;
    unsigned int m_MaxLength;
    int m_cursel = 0;
    wxMenuItem* m_Separator = nullptr;

public:
    explicit RecentIsoTracker(wxMenu* menu);
    ~RecentIsoTracker() override;

    void Add(const wxString& src);
    // An image that was refused leaves the list (and the menu).
    void Remove(const wxString& src);
    void Clear();
    void Repopulate();
    void RemoveAllFromMenu();

    const std::vector<RecentIsoEntry>& Items() const { return m_Items; }
    int CurrentIndex() const { return m_cursel; }

protected:
    void InsertIntoMenu(int id);
    void OnSelect(wxCommandEvent& evt);
    void AppStatusEvent_OnSettingsLoadSave(const AppSettingsEventInfo& evt) override;
};

// The submenu ("Browse..." and the entries) and its tracker; owned by the application for the life
// of the process, attached to the main window while it exists.
class RecentIsoMenuSet
{
public:
    std::unique_ptr<wxMenu> Menu;
    std::unique_ptr<RecentIsoTracker> Manager;

    RecentIsoMenuSet();
    virtual ~RecentIsoMenuSet();
};

// The application's list; null before the start-up made it.
RecentIsoMenuSet* appRecentIsoList();
