#include "DiscSwap.h"

#include <wx/intl.h>

#include "CDVD/IsoFile.h"
#include "Dialogs/MessageBoxes.h"
#include "System/PluginManager.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

namespace
{
void reportRefusal(const wxString& file, const Exception::BaseException& ex)
{
    Console.WriteError(L"(CdvdSource) The disc was not swapped: %s", ex.DiagnosticText().wc_str());
    Popup::Alert(_("The disc was not swapped; the disc in use stays in the drive.") + L"\n\n" + file +
                     L"\n\n" + ex.UserText(),
                 _("TAVRO Message"));
}

void selectSource(CdvdSourceKind kind, const wxString& file, bool reopen)
{
    if (kind == CdvdSrc_Iso)
        cdvdSourceFileName[CdvdSrc_Iso] = file;
    cdvdSetSource(kind);
    if (reopen)
        corePlugins->Open(PluginId_CDVD);
}
} // namespace

bool SwapDiscUnderMachine(CdvdSourceKind kind, const wxString& isoFile)
{
    // The image is tried on its own first: the disc in use is only given up for one that opens.
    if (kind == CdvdSrc_Iso)
    {
        try
        {
            ::isoFile probe;
            probe.Open(isoFile);
        }
        catch (const Exception::BaseException& ex)
        {
            reportRefusal(isoFile, ex);
            return false;
        }
    }

    const CdvdSourceKind oldKind = CdvdSourceType;
    const wxString oldFile = cdvdSourceFileName[CdvdSrc_Iso];
    // A suspended machine opens the new source with its other plug-ins when it resumes.
    const bool reopen = corePlugins->IsOpen(PluginId_CDVD);
    try
    {
        selectSource(kind, isoFile, reopen);
    }
    catch (const Exception::BaseException& ex)
    {
        reportRefusal(isoFile, ex);
        selectSource(oldKind, oldFile, reopen);
        return false;
    }
    // The guest's next vsync takes in the new disc: its type and the game on it.
    cdvdNewDiscCallback();
    return true;
}
