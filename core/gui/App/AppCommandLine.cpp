#include "AppCommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "App.h"
#include "Boot/ElfImage.h"
#include "Panels/PluginEnumerationThread.h"
#include "Utilities/Console.h"
#include "Utilities/Translation.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxDialogWithHelpers.h"

StartupOptions startupOptions;

namespace
{
const wxChar* const appName = L"Tavro";

wxString tr(const wxChar* text)
{
    return GetTranslationString(text);
}

// The names "gamefixes" takes, joined by ",".
wxString gamefixList()
{
    wxString fixes;
    for (const wxChar* name : GamefixNames)
        fixes += (fixes.empty() ? L"" : L",") + wxString(name);
    return fixes;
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

// Why the file cannot be run as an ELF image; empty when it can.
wxString elfProblem(const wxString& path)
{
    if (wxFileName::DirExists(path))
        return L"It is a folder, not a file.";
    if (!wxFileName::FileExists(path))
        return L"The file does not exist.";
    std::FILE* file = std::fopen(path.fn_str(), "rb");
    if (!file)
    {
        char text[256];
        const int error = errno;
        return L"The file cannot be read: " + wxString::FromUTF8(strerror_r(error, text, sizeof text)) + L".";
    }
    ElfHeader header = {};
    const size_t got = std::fread(&header, 1, sizeof(header), file);
    std::fclose(file);
    const u8 signature[4] = {0x7f, 'E', 'L', 'F'};
    if (got < sizeof(signature) || std::memcmp(header.e_ident, signature, sizeof(signature)) != 0)
        return L"The file is not an ELF image: it does not start with the ELF signature.";
    constexpr u8 elfClass32 = 1, elfLittleEndian = 1;
    constexpr u16 machineMips = 8;
    if (got < sizeof(header) || header.e_ident[4] != elfClass32 || header.e_ident[5] != elfLittleEndian ||
        header.e_machine != machineMips)
        return L"The file is an ELF image, but not a 32-bit little-endian MIPS one.";
    return wxString();
}

// The question about an ELF file that cannot be run; true for OK (start without it).
bool confirmBadElf(const wxString& file, const wxString& reason)
{
    const wxString message =
        L"The ELF file given on the command line cannot be run:\n\n" + file + L"\n\n" + reason + L"\n\n" +
        wxString::Format(L"Press OK to start without it, or Cancel to close %s.", appName);
    wxGenericMessageDialog dialog(nullptr, message, wxString::Format(L"ELF File Error - %s", appName),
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
        for (const wxString& unknown : commandLineOverrides.Gamefixes.SetByNames(value))
            Console.WriteWarning(L"Game fix override: unknown game fix '%s' ignored (known: %s)",
                                 unknown.wc_str(), gamefixList().wc_str());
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

void DescribeCommandLine(wxCmdLineParser& parser)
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

    parser.AddOption(wxEmptyString, L"gamefixes",
                     wxString(tr(L"use the specified comma or pipe-delimited list of gamefixes.")) + L" " +
                         gamefixList());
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

void TavroApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    DescribeCommandLine(parser);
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
    wxString elf;
    if (parser.Found(L"elf", &elf) && !elf.empty())
    {
        // The core resolves "host:" paths from the ELF's folder: it gets a full path.
        wxFileName file(elf);
        file.MakeAbsolute();
        // Checked now, as the plug-in files are: the boot would only show an empty tray.
        const wxString problem = elfProblem(file.GetFullPath());
        if (!problem.empty())
        {
            Console.WriteError(L"ELF override: %s: %s", file.GetFullPath().wc_str(), problem.wc_str());
            if (!confirmBadElf(file.GetFullPath(), problem))
                return false;
        }
        else
        {
            startupOptions.ElfFile = file.GetFullPath();
            startupOptions.BootRequested = true;
            // An ELF needs no disc unless one was asked for.
            if (startupOptions.IsoFile.empty() && startupOptions.CdvdSource == CDVDsrc_Iso)
                startupOptions.CdvdSource = CDVDsrc_NoDisc;
        }
    }
    if (parser.Found(L"nodisc"))
    {
        startupOptions.CdvdSource = CDVDsrc_NoDisc;
        startupOptions.BootRequested = true;
    }
    return true;
}

CommandLineCheck CheckCommandLine(int argc, char** argv)
{
    // The library is not started yet: the arguments are taken as UTF-8, the locale's encoding
    // where they are not.
    std::vector<wxString> args;
    std::vector<wxChar*> argp;
    for (int i = 0; i < argc; ++i)
    {
        const wxString arg = wxString::FromUTF8(argv[i]);
        args.push_back(arg.empty() ? wxString(argv[i], wxConvLibc) : arg);
    }
    for (wxString& arg : args)
        argp.push_back(const_cast<wxChar*>(arg.wc_str()));
    argp.push_back(nullptr);
    wxCmdLineParser parser(argc, argp.data());
    DescribeCommandLine(parser);

    // No application exists yet to give the parser its message output: errors go to standard
    // error. The application's own output is made once it exists.
    wxMessageOutputStderr errors;
    wxMessageOutput* const previous = wxMessageOutput::Set(&errors);
    const int result = parser.Parse(false);
    wxMessageOutput::Set(previous);
    if (result == 0)
        return CommandLineCheck::Run;

    const wxString usage = parser.GetUsageString();
    std::FILE* const stream = result < 0 ? stdout : stderr;
    std::fputs(usage.utf8_str().data(), stream);
    std::fflush(stream);
    return result < 0 ? CommandLineCheck::Help : CommandLineCheck::Malformed;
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
    wxDialogWithHelpers dialog(nullptr, wxString::Format(L"%s Commandline Options", appName));
    dialog.SetMinSize(wxSize(640, -1));
    // The heading holds the usage line, one long run of options: it wraps to the dialog.
    dialog.GetSizer()->Add(&dialog.Heading(text.Left(headEnd)), wxSizerFlags().Expand().Border(wxALL, 4));

    // The option lines start after the usage line's end; their own indentation stays.
    wxString options = text.Mid(headEnd);
    options.erase(0, options.find_first_not_of(L'\n'));
    auto* box = new wxTextCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_READONLY | wxTE_MULTILINE | wxHSCROLL);
    box->SetFont(GetFixedFont(8));
    box->SetMinSize(wxSize(-1, box->GetCharHeight() * 18 + 18));
    box->SetValue(pxTextWrapper(wxString(L' ', 18)).Wrap(box, options, 600).GetResult());
    box->ShowPosition(0);
    dialog.GetSizer()->Add(box, wxSizerFlags(1).Expand().Border(wxALL, 12));
    dialog.GetSizer()->Add(new wxButton(&dialog, wxID_CANCEL, tr(L"Close")),
                           wxSizerFlags().Right().Border(wxALL, 4));
    dialog.ShowModal();
}
