/*
 * Sorts files dropped on a window and boots or mounts them. OnDropFiles reads the first bytes,
 * then posts an event for an ELF, a disc image or too many files; the event's Invoke asks the user
 * and acts after the drop has returned. An event finds its owner window by id, and DroppedElf
 * takes its path from appConfig->CurrentELF, so that must be set before the event is posted.
 */
#include "IsoDropTarget.h"

#include <wx/ffile.h>

#include "App/App.h"
#include "App/AppCoreThread.h"
#include "CDVD/IsoFile.h"
#include "Dialogs/ConfirmationDialogs.h"
#include "MainFrame.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxDialogWithHelpers.h"

namespace
{
// Gives null for -1, the id of an event made without a window, and for a window that is gone; the
// dialog then has no owner.
wxWindow* ownerWindow(wxWindowID id)
{
    return id == -1 ? nullptr : wxWindow::FindWindowById(id);
}

void addHeading(wxDialogWithHelpers& dialog, const wxString& text)
{
    dialog.GetSizer()->Add(&dialog.Heading(text), wxSizerFlags().Expand());
}
} // namespace

void DroppedTooManyFiles::Invoke()
{
    CorePopupScope paused;
    wxDialogWithHelpers dialog(ownerWindow(m_ownerid), _("Drag and Drop Error"));
    addHeading(dialog, FormatWithAppName(
                           _("It is an error to drop multiple files onto a %s window.  One at a time please, thank you.")));
    pxAskConfirmation_Show(PopupButtons().Set(PopupButtons::Cancel), dialog);
}

void DroppedElf::Invoke()
{
    CorePopupScope paused;
    // Only an active machine has progress to lose; otherwise the ELF boots without a question.
    if (coreThread && coreThread->HasActiveMachine())
    {
        wxDialogWithHelpers dialog(ownerWindow(m_ownerid), _("Confirm PS2 Reset"));
        addHeading(dialog, FormatWithAppName(_("You have dropped the following ELF binary into %s:\n\n")));
        dialog.GetSizer()->AddSpacer(dialog.GetCharHeight());
        dialog.GetSizer()->Add(&dialog.Text(appConfig->CurrentELF), wxSizerFlags().Expand());
        dialog.GetSizer()->AddSpacer(dialog.GetCharHeight());
        addHeading(dialog, ConfirmSysResetText());
        if (pxAskConfirmation(dialog, PopupButtons().Set(PopupButtons::Reset | PopupButtons::Cancel),
                              L"DragDrop.BootELF") == wxID_CANCEL)
        {
            // A cancel lets the machine go on, but CurrentELF keeps the dropped path.
            paused.AllowResume();
            return;
        }
    }
    appConfig->EmuOptions.EnableFastBoot = true;
    tavroApp()->SysExecute(appConfig->CdvdSource, appConfig->CurrentELF);
}

void DroppedIso::Invoke()
{
    CorePopupScope paused;
    SwapOrReset_Iso(ownerWindow(m_ownerid), paused, m_filename,
                    FormatWithAppName(_("You have dropped the following ISO image into %s:")));
}

// Returns true only when an ELF or ISO event was posted. Several files, none, an unknown type and
// an error all give false.
bool IsoDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames)
{
    TavroApp* app = tavroApp();
    if (!app)
        return false;
    if (filenames.GetCount() > 1)
    {
        app->QueueIdleEvent(DroppedTooManyFiles(m_WindowBound));
        return false;
    }
    if (filenames.IsEmpty())
        return false;
    const wxString& path = filenames[0];
    try
    {
        Console.WriteLine(L"(Drag&Drop) Received filename: %s", path.wc_str());
        u8 header[16] = {};
        size_t got = 0;
        {
            // Silences the toolkit's own message for a failed open, since the exception reports
            // it. The block ends before the ISO probe, so the file is closed and logging is back
            // by then.
            wxLogNull quiet;
            wxFFile file(path, L"rb");
            if (!file.IsOpened())
                throw Exception::CannotCreateStream(path);
            got = file.Read(header, sizeof(header));
        }
        // The length test keeps a file shorter than the four-byte ELF mark from matching.
        if (got >= 4 && header[0] == 0x7f && header[1] == 'E' && header[2] == 'L' && header[3] == 'F')
        {
            Console.WriteLine(L"(Drag&Drop) Found ELF file type!");
            appConfig->CurrentELF = path;
            app->AddPendingEvent(DroppedElf(m_WindowBound));
            return true;
        }
        isoFile iso;
        if (iso.Probe(path))
        {
            DevConsole.WriteLine(L"(Drag&Drop) Found valid ISO file type!");
            app->AddPendingEvent(DroppedIso(m_WindowBound, path));
            return true;
        }
    }
    catch (Exception::BaseException& ex)
    {
        // Errors are queued as events, so they are reported at idle time and not from inside the
        // drag-and-drop callback.
        app->QueueIdleEvent(pxExceptionRelayEvent(ex));
    }
    catch (std::runtime_error& ex)
    {
        app->QueueIdleEvent(pxExceptionRelayEvent(Exception::RuntimeError(ex)));
    }
    return false;
}
