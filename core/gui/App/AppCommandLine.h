#pragma once

// The command line: options for this run only, parsed during start-up into the start-up options
// and the overrides of the settings (CommandLineOverrides, AppConfig.h).

#include <wx/cmdline.h>
#include <wx/msgout.h>

#include "AppConfig.h"

// What start-up does with this run; filled by TavroApp::OnCmdLineParsed.
struct StartupOptions
{
    bool ForceWizard = false;
    bool ForceConsole = false;
    bool UseGui = true;
    bool FullBoot = false;
    bool BootRequested = false;
    wxString IsoFile;
    CDVD_SourceType CdvdSource = CDVDsrc_Iso;
};

extern StartupOptions startupOptions;

// The application's message output: usage texts (they carry "[IsoFile]") in the command-line
// options dialog, anything else in an alert.
class UsageMessageOutput : public wxMessageOutput
{
protected:
    void Output(const wxString& text) override;
};
