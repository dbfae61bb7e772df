#pragma once

// Files dropped onto the main window: an ELF is booted, a disc image becomes the current ISO.
// The drop only classifies the file; what asks the user runs later as a posted action event.

#include <wx/dnd.h>
#include <wx/window.h>

#include "Widgets/pxEvents.h"

class IsoDropTarget : public wxFileDropTarget
{
protected:
    wxWindow* m_WindowBound;

public:
    explicit IsoDropTarget(wxWindow* parent) : m_WindowBound(parent) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;
};

// The main window's id travels with each event: the window may be gone when it runs.
class DroppedTooManyFiles : public pxActionEvent
{
protected:
    wxWindowID m_ownerid;

public:
    explicit DroppedTooManyFiles(const wxWindow* window = nullptr) : m_ownerid(window ? window->GetId() : -1) {}
    DroppedTooManyFiles(const DroppedTooManyFiles&) = default;
    wxEvent* Clone() const override { return new DroppedTooManyFiles(*this); }

protected:
    void Invoke() override;
};

class DroppedElf : public pxActionEvent
{
protected:
    wxWindowID m_ownerid;

public:
    explicit DroppedElf(const wxWindow* window = nullptr) : m_ownerid(window ? window->GetId() : -1) {}
    DroppedElf(const DroppedElf&) = default;
    wxEvent* Clone() const override { return new DroppedElf(*this); }

protected:
    void Invoke() override;
};

class DroppedIso : public pxActionEvent
{
protected:
    wxWindowID m_ownerid;
    wxString m_filename;

public:
    DroppedIso(const wxWindow* window = nullptr, const wxString& filename = wxEmptyString)
        : m_ownerid(window ? window->GetId() : -1), m_filename(filename)
    {
    }
    DroppedIso(const DroppedIso&) = default;
    wxEvent* Clone() const override { return new DroppedIso(*this); }

protected:
    void Invoke() override;
};
