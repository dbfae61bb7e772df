#include "AppCommandLine.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "App.h"
#include "Panels/PluginEnumerationThread.h"
#include "Utilities/Console.h"
#include "Utilities/Translation.h"

StartupOptions startupOptions;

namespace
{
const wxChar* const appName = L"Tavro";

wxString tr(const wxChar* text)
{
    return GetTranslationString(text);
}

wxString lowerShortName(int id)
{
    return wxString::FromUTF8(pluginShortName(id)).Lower();
}

// A file that exists but is no plug-in of the kind gets the same question as a missing one: the
// same checks as the plug-in page's.
bool isPluginOfKind(const wxString& file, int id)
{
    if (!wxFileName::FileExists(file))
        return false;
    try
    {
        const PluginEnumerator probe(file);
        return probe.Serves(pluginTypeTable[id]);
    }
    catch (const Exception::BadStream&)
    {
        return false;
    }
}

// The override error dialog; true for OK (go on with the configured plug-in). The generic dialog is
// one the exit's cancellation of modal dialogs reaches (a native one ignores it).
bool confirmMissingPlugin(const wxString& shortName, const wxString& file)
{
    const wxString message =
        wxString::Format(L"%s Plugin Override Error!  The following file does not exist or is not a valid %s "
                         L"plugin:\n\n",
                         shortName, shortName) +
        file + L"\n\n" +
        wxString::Format(L"Press OK to use the default configured plugin, or Cancel to close %s.", appName);
    wxGenericMessageDialog dialog(nullptr, message, wxString::Format(L"Plugin Override Error - %s", appName),
                                  wxOK | wxCANCEL | wxICON_ERROR);
    return dialog.ShowModal() == wxID_OK;
}

bool parseOverrides(wxCmdLineParser& parser)
{
    wxString value;
    if (parser.Found(L"cfgpath", &value) && !value.empty())
    {
        Console.WriteWarning(L"Config path override: %s", value.wc_str());
        commandLineOverrides.SettingsFolder = wxDirName(value);
    }
    if (parser.Found(L"cfg", &value) && !value.empty())
    {
        Console.WriteWarning(L"Config file override: %s", value.wc_str());
        commandLineOverrides.SettingsFile = wxFileName(value);
    }

    commandLineOverrides.DisableSpeedhacks = parser.Found(L"nohacks");
    if (parser.Found(L"gamefixes", &value))
    {
        commandLineOverrides.ApplyCustomGamefixes = true;
        commandLineOverrides.Gamefixes.SetByNames(value);
    }

    if (parser.Found(L"fullscreen"))
        commandLineOverrides.GsWindowMode = 2;
    if (parser.Found(L"windowed"))
        commandLineOverrides.GsWindowMode = 1;

    for (int id = 0; id < PluginId_Count; ++id)
    {
        if (!parser.Found(lowerShortName(id), &value))
            continue;
        const wxString shortName = wxString::FromUTF8(pluginShortName(id));
        if (!isPluginOfKind(value, id))
        {
            if (!confirmMissingPlugin(shortName, value))
                return false;
            // OK: the configured plug-in, whatever lies at the named path.
            if (wxFileName::FileExists(value))
                continue;
        }
        else
            Console.WriteWarning(L"%s override: %s", shortName.wc_str(), value.wc_str());
        commandLineOverrides.Filenames[id + 1] = wxFileName(value);
    }
    return true;
}
} // namespace

void TavroApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    parser.SetLogo(wxString::Format(L" >>  %s  --  A Playstation2 Emulator for the PC  <<", appName) +
                   L"\n\n" + tr(L"All options are for the current session only and will not be saved.\n"));
    parser.SetSwitchChars(L"-");

    parser.AddParam(tr(L"IsoFile"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
    parser.AddSwitch(L"h", L"help", tr(L"displays this list of command line options"),
                     wxCMD_LINE_OPTION_HELP);
    parser.AddSwitch(wxEmptyString, L"console", tr(L"forces the program log/console to be visible"));
    parser.AddSwitch(wxEmptyString, L"fullscreen", tr(L"use fullscreen GS mode"));
    parser.AddSwitch(wxEmptyString, L"windowed", tr(L"use windowed GS mode"));
    parser.AddSwitch(wxEmptyString, L"nogui", tr(L"disables display of the gui while running games"));
    parser.AddOption(wxEmptyString, L"elf", tr(L"executes an ELF image"));
    parser.AddSwitch(wxEmptyString, L"nodisc",
                     tr(L"boots an empty dvd tray; use to enter the PS2 system menu"));
    parser.AddSwitch(wxEmptyString, L"usecd",
                     tr(L"boots from the CDVD plugin (overrides IsoFile parameter)"));
    parser.AddSwitch(wxEmptyString, L"nohacks", tr(L"disables all speedhacks"));

    wxString fixes;
    for (const wxChar* name : GamefixNames)
        fixes += (fixes.empty() ? L"" : L",") + wxString(name);
    parser.AddOption(wxEmptyString, L"gamefixes",
                     wxString(tr(L"use the specified comma or pipe-delimited list of gamefixes.")) + L" " +
                         fixes);
    parser.AddSwitch(wxEmptyString, L"fullboot", tr(L"disables fast booting"));
    parser.AddOption(wxEmptyString, L"cfgpath", tr(L"changes the configuration file path"));
    parser.AddOption(wxEmptyString, L"cfg", tr(L"specifies the TAVRO configuration file to use"));
    parser.AddSwitch(wxEmptyString, L"forcewiz",
                     wxString::Format(tr(L"forces %s to start the First-time Wizard"), appName));

    for (int id = 0; id < PluginId_Count; ++id)
        parser.AddOption(wxEmptyString, lowerShortName(id),
                         wxString::Format(tr(L"specify the file to use as the %s plugin"),
                                          wxString::FromUTF8(pluginShortName(id))));
}

bool TavroApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
    if (parser.Found(L"console"))
    {
        startupOptions.ForceConsole = true;
        // The program log window shows itself by this setting when it is created.
        if (appConfig)
            appConfig->ProgLogBox.Visible = true;
    }
    startupOptions.UseGui = !parser.Found(L"nogui");

    if (!parseOverrides(parser))
        return false;

    startupOptions.FullBoot = parser.Found(L"fullboot");
    startupOptions.ForceWizard = parser.Found(L"forcewiz");

    if (parser.GetParamCount() > 0)
    {
        startupOptions.IsoFile = parser.GetParam(0);
        startupOptions.BootRequested = true;
    }
    if (parser.Found(L"usecd"))
    {
        startupOptions.CdvdSource = CDVDsrc_Plugin;
        startupOptions.BootRequested = true;
    }
    return true;
}

void UsageMessageOutput::Output(const wxString& text)
{
    const int split = text.Find(L"[IsoFile]");
    if (split == wxNOT_FOUND)
    {
        wxMessageDialog(nullptr, text, L"TAVRO Message", wxOK).ShowModal();
        return;
    }

    const size_t headEnd = size_t(split) + wxStrlen(L"[IsoFile]");
    wxDialog dialog(nullptr, wxID_ANY, wxString::Format(L"%s Commandline Options", appName));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, text.Left(headEnd)), 0, wxALL | wxEXPAND, 4);

    auto* box = new wxTextCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_READONLY | wxTE_MULTILINE | wxHSCROLL);
    box->SetFont(
        wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, L"Lucida Console"));
    box->SetMinSize(wxSize(640, box->GetCharHeight() * 18 + 18));
    box->SetValue(text.Mid(headEnd).Trim(false));
    box->ShowPosition(0);
    sizer->Add(box, 1, wxALL | wxEXPAND, 12);
    sizer->Add(new wxButton(&dialog, wxID_CANCEL, tr(L"Close")), 0, wxALL | wxALIGN_RIGHT, 4);
    dialog.SetSizerAndFit(sizer);
    dialog.SetMinSize(wxSize(640, -1));
    dialog.ShowModal();
}
