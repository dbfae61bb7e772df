#pragma once

// The composite controls of the settings panels: a check box with an explanatory sub-text, a group
// of radio choices with sub-texts and a marked default, and a frame whose title check box enables
// what is inside.

#include <vector>

#include <wx/checkbox.h>
#include <wx/radiobut.h>

#include "wxDialogWithHelpers.h"

class pxWrappedText;

class pxDescribedCheck : public wxPanelWithHelpers
{
protected:
    wxCheckBox* m_checkbox;
    pxWrappedText* m_subtext = nullptr;
    int m_subPadding = 8;
    wxSizerItem* m_subItem = nullptr;

public:
    pxDescribedCheck(wxWindow* parent, const wxString& label, const wxString& subtext = wxEmptyString);

    wxCheckBox& GetCheckBox() { return *m_checkbox; }
    pxWrappedText* GetSubText() { return m_subtext; }
    bool GetValue() const { return m_checkbox->GetValue(); }
    void SetValue(bool value) { m_checkbox->SetValue(value); }
    void SetToolTip(const wxString& tip);
    // The gap below the sub-text (8 pixels unless set).
    void SetSubPadding(int pad);

protected:
    void OnCheckpartCommand(wxCommandEvent& evt);
};

struct RadioPanelItem
{
    wxString Label;
    wxString SubText;
    wxString ToolTip;
    int SomeInt = 0;
    void* SomePtr = nullptr;

    RadioPanelItem(const wxString& label, const wxString& subtext = wxEmptyString,
                   const wxString& tooltip = wxEmptyString)
        : Label(label), SubText(subtext), ToolTip(tooltip)
    {
    }
};

class pxChoicePanel : public wxPanelWithHelpers
{
protected:
    struct RadioButtonObjects
    {
        wxRadioButton* LabelObj = nullptr;
        pxWrappedText* SubTextObj = nullptr;
    };

    std::vector<RadioPanelItem> m_buttonStrings;
    std::vector<RadioButtonObjects> m_objects;
    bool m_IsRealized = false;
    wxSize m_padding{0, 0};
    int m_Indentation = 23;
    int m_DefaultIdx = -1;

public:
    pxChoicePanel(wxWindow* parent, const std::vector<RadioPanelItem>& items);

    void Realize();
    void SetDefaultItem(int idx);
    int GetSelection() const;
    // Checks the item; nothing before the buttons exist.
    void SetSelection(int idx);
    void EnableItem(int idx, bool enable = true);
    wxRadioButton* GetButton(size_t idx) const
    {
        return idx < m_objects.size() ? m_objects[idx].LabelObj : nullptr;
    }
    pxWrappedText* GetSubText(size_t idx) const
    {
        return idx < m_objects.size() ? m_objects[idx].SubTextObj : nullptr;
    }

protected:
    void showDefault();
};

class CheckableGroupBox : public wxPanelWithHelpers
{
protected:
    wxStaticBoxSizer* m_frame;
    wxCheckBox* m_checkbox;

public:
    CheckableGroupBox(wxWindow* parent, const wxString& title);

    wxStaticBoxSizer& GetFrame() { return *m_frame; }
    wxCheckBox& GetCheckBox() { return *m_checkbox; }

    virtual void OnMainToggle(wxCommandEvent& evt);
    void SetChildrenEnabled(bool enable);
    bool Enable(bool enable = true) override;
};
