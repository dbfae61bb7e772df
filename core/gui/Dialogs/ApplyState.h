#pragma once

// The apply pass of a settings dialog: the panels that registered with it, applied together. The
// panels and the pass itself belong to the settings units.

#include <list>

#include <wx/defs.h>

class ApplicableSettingsPanel;
class wxBookCtrlBase;

struct SettingsApplyPass
{
    std::list<ApplicableSettingsPanel*> PanelList;
    int CurOwnerPage = wxID_NONE;
    wxBookCtrlBase* ParentBook = nullptr;

    ~SettingsApplyPass() { DoCleanup(); }
    void StartBook(wxBookCtrlBase* book) { ParentBook = book; }
    void DoCleanup()
    {
        ParentBook = nullptr;
        PanelList.clear();
    }
    // Validates and applies every panel; false when one refused its values.
    bool ApplyAll();
};
