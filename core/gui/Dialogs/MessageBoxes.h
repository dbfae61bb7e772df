#pragma once

// Message boxes any thread can raise: the question runs on the GUI thread (posted there and
// waited for from other threads) and the id of the pressed button comes back. Assertion failures
// travel the same way.

#include "ConfirmationDialogs.h"
#include "Utilities/Assertions.h"
#include "Widgets/pxEvents.h"

class BaseMessageBoxEvent : public pxActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(BaseMessageBoxEvent);

protected:
    wxString m_Content;

public:
    explicit BaseMessageBoxEvent(const wxString& content = wxEmptyString, EventWaitState* state = nullptr)
        : pxActionEvent(state), m_Content(content)
    {
    }
    BaseMessageBoxEvent(const BaseMessageBoxEvent&) = default;
    wxEvent* Clone() const override { return new BaseMessageBoxEvent(*this); }

protected:
    void Invoke() override;
    virtual int DoDialog() const { return wxID_CANCEL; }
};

class pxMessageBoxEvent : public BaseMessageBoxEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(pxMessageBoxEvent);

protected:
    wxString m_Title;
    PopupButtons m_Buttons;

public:
    pxMessageBoxEvent() = default;
    pxMessageBoxEvent(const wxString& title, const wxString& content, const PopupButtons& buttons)
        : BaseMessageBoxEvent(content), m_Title(title), m_Buttons(buttons)
    {
    }
    pxMessageBoxEvent(const pxMessageBoxEvent&) = default;
    wxEvent* Clone() const override { return new pxMessageBoxEvent(*this); }

protected:
    int DoDialog() const override;
};

class pxAssertionEvent : public BaseMessageBoxEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(pxAssertionEvent);

protected:
    wxString m_Stacktrace;

public:
    pxAssertionEvent() = default;
    pxAssertionEvent(const wxString& content, const wxString& trace)
        : BaseMessageBoxEvent(content), m_Stacktrace(trace)
    {
    }
    pxAssertionEvent(const pxAssertionEvent&) = default;
    wxEvent* Clone() const override { return new pxAssertionEvent(*this); }

protected:
    int DoDialog() const override;
};

namespace Popup
{
int ShowOnGuiThread(const wxString& caption, const wxString& text, const PopupButtons& buttons);
// False once the user pressed OK.
bool Alert(const wxString& text, const wxString& caption = L"Tavro");
bool OkCancel(const wxString& caption, const wxString& text);
bool YesNo(const wxString& caption, const wxString& text);
int Assertion(const wxString& text, const wxString& stacktrace);
// GUI thread only; elsewhere Cancel, with nothing shown.
int BuildAndShow(const wxString& caption, const wxString& text, const PopupButtons& buttons);
} // namespace Popup

// Set once the user chose to ignore assertions; never cleared.
extern bool IgnoreAllAssertions;

// One line per frame of the calling thread's stack, innermost first, skipping the given number of
// innermost frames.
wxString AssertionStackTrace(size_t skip, size_t maxDepth = 200);

// The application's assertion handler: logs the failure with a stack trace and asks the user
// whether to stop (true), go on, or ignore every later assertion.
bool AppAssertHandler(const AssertionSite& site, const wxChar* msg);
