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
    wxString ElfFile; // "elf": run this image, with a full path
};

extern StartupOptions startupOptions;

// The options and the positional parameter of the command line, for TavroApp::OnInitCmdLine and
// for the check that main makes before the GUI library starts.
void DescribeCommandLine(wxCmdLineParser& parser);

// Run by main before the GUI library starts: help and a malformed command line answer on the
// standard streams, as a Linux user expects whether or not a display is there. The usage text goes
// to standard output for help, the error and the usage text to standard error otherwise.
enum class CommandLineCheck
{
    Run,
    Help,
    Malformed,
};
CommandLineCheck CheckCommandLine(int argc, char** argv);

// The application's message output: usage texts (they carry "[IsoFile]") in the command-line
// options dialog, anything else in an alert.
class UsageMessageOutput : public wxMessageOutput
{
protected:
    void Output(const wxString& text) override;
};
