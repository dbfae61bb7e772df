/*
 * Finds the program's folders and ini files and moves the settings record between memory and disk.
 * A small per-user file, usermode.ini, tells where the documents and settings folders are; the
 * main ini file lies in the settings folder. Loading and saving share the same LoadSave methods:
 * the IniAccess passed in decides the direction, and a default-constructed record supplies the
 * defaults. Folder modes, appConfig and the command-line overrides are globals, so a path depends
 * on their values at the moment of the call. After a load or an edit, ApplyAppSettings carries the
 * record into folders, log file, language and core.
 */
#include "AppConfig.h"

#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include <atomic>

#include "App.h"
#include "AppEventListeners.h"
#include "AppLanguage.h"
#include "Panels/CoreSettingsPanels.h"
#include "Windows/RecentIsoList.h"
#include "Windows/ConsoleLogger.h"
#include "SaveData/MemoryCardFile.h"
#include "SettingsFile.h"
#include "System/SysCoreThread.h"
#include "WindowsServices.h"
#include "Widgets/wxAppWithHelpers.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

namespace
{
// Names both the documents subfolder and the main ini file, so a change here makes the program
// look for existing user data elsewhere.
const wxChar* const appName = L"Tavro";

// The three tables hold the words written to the ini files. Each ends in nullptr, since EnumEntry
// is given no count.
const wxChar* const cdvdSourceNames[] = {L"Iso", L"Plugin", L"NoDisc", nullptr};
const wxChar* const aspectRatioNames[] = {L"Stretch", L"4:3", L"16:9", nullptr};
const wxChar* const docsModeNames[] = {L"User", L"Custom", nullptr};

// Read afresh at each call: a change of the process's working directory moves the themes folder
// and the default plug-in folder with it.
wxDirName workingFolder()
{
    return Path::Normalize(wxDirName(wxGetCwd()));
}

// The key names of slot 0-1 and of the multitap slots 2-7.
wxString mcdKeyPrefix(uint slot)
{
    // Slots count from 0 but the keys from 1: slot 0 gives "Slot1_", slot 1 gives "Slot2_".
    if (slot < 2)
        return wxString::Format(L"Slot%u_", slot + 1);
    // Three slots to each multitap, numbered from 2: slot 4 gives "Multitap1_Slot4_", and slot 5
    // gives (5-2)/3+1 = 2 and (5-2)%3+2 = 2, so "Multitap2_Slot2_".
    return wxString::Format(L"Multitap%u_Slot%u_", (slot - 2) / 3 + 1, (slot - 2) % 3 + 2);
}
} // namespace

// These four stand outside AppConfig because they are needed to find the main ini file before it
// can be read. App_LoadSaveInstallSettings keeps them in its own group.
DocsModeType DocsFolderMode = DocsFolder_User;
bool UseDefaultSettingsFolder = true;
wxDirName CustomDocumentsFolder;
wxDirName SettingsFolder;

// Filled from the command line and consulted when the settings folder and file name are worked
// out; AppConfig::LoadSave does not write it.
CommandLineOverrides commandLineOverrides;
// Null until start-up has made the record. The load, save, apply and path functions test for that;
// RelocateLogfile leaves the test to its caller.
AppConfig* appConfig = nullptr;

wxConfigBase* CurrentConfig()
{
    // With false the library does not create a configuration object on demand, so the result is
    // null until one has been set.
    return wxConfigBase::Get(false);
}

// ---------------------------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------------------------

wxDirName GetDocumentsFolder()
{
    return GetDocumentsFolder(DocsFolderMode);
}

wxDirName GetDocumentsFolder(DocsModeType mode)
{
    // The custom folder is used exactly as given, without the program's name appended.
    if (mode == DocsFolder_Custom)
        return CustomDocumentsFolder;
    wxString docs;
    // A variable that is set but empty counts as unset. With home /home/u and no variable the
    // result is /home/u/Documents/Tavro.
    if (!wxGetEnv(L"XDG_DOCUMENTS_DIR", &docs) || docs.empty())
        docs = Path::Combine(wxGetHomeDir(), L"Documents");
    return wxDirName(Path::Combine(docs, appName));
}

wxDirName GetUserLocalDataFolder()
{
    wxString base;
    // The same fallback as for the documents folder, here giving /home/u/.config/tavro.
    if (!wxGetEnv(L"XDG_CONFIG_HOME", &base) || base.empty())
        base = Path::Combine(wxGetHomeDir(), L".config");
    return wxDirName(Path::Combine(base, L"tavro"));
}

// This path must not depend on the documents mode or the settings folder, because the file at this
// path is what defines them.
wxString GetUsermodeIniPath()
{
    return Path::Combine(GetUserLocalDataFolder(), L"usermode.ini");
}

wxDirName GetThemesFolder()
{
    return Path::CombineFolders(workingFolder(), wxDirName(L"themes"));
}

wxDirName GetDefaultFolder(FolderIndex id)
{
    const wxDirName docs = GetDocumentsFolder();
    switch (id)
    {
        // Plug-ins are looked for under the working folder; the other default folders lie under
        // the documents folder.
        case FolderIndex_Plugins:
            return Path::CombineFolders(workingFolder(), wxDirName(L"plugins"));
        case FolderIndex_Settings:
            return wxDirName(Path::Combine(docs, L"inis"));
        case FolderIndex_Bios:
            return wxDirName(Path::Combine(docs, L"bios"));
        case FolderIndex_Snapshots:
            return wxDirName(Path::Combine(docs, L"snaps"));
        case FolderIndex_Savestates:
            return wxDirName(Path::Combine(docs, L"sstates"));
        case FolderIndex_MemoryCards:
            return wxDirName(Path::Combine(docs, L"memcards"));
        case FolderIndex_Logs:
            return wxDirName(Path::Combine(docs, L"logs"));
        // Gives the custom folder even while the mode is DocsFolder_User; GetDocumentsFolder is
        // the call that respects the mode.
        case FolderIndex_Documents:
            return CustomDocumentsFolder;
        default:
            return wxDirName();
    }
}

wxDirName GetDefaultLogsFolder()
{
    return GetDefaultFolder(FolderIndex_Logs);
}

wxDirName GetSettingsFolder()
{
    // The command line wins over both the default flag and the stored custom folder.
    if (commandLineOverrides.HasSettingsFolder())
        return commandLineOverrides.SettingsFolder;
    return UseDefaultSettingsFolder ? GetDefaultFolder(FolderIndex_Settings) : SettingsFolder;
}

wxString GetSettingsFilename()
{
    const wxFileName name = commandLineOverrides.HasSettingsFile() ? commandLineOverrides.SettingsFile
                                                                   : wxFileName(wxString(appName) + L".ini");
    return Path::Combine(GetSettingsFolder(), name).GetFullPath();
}

// The values come from the globals at construction time, so a record made before a change of
// DocsFolderMode holds the old places until ApplyDefaults runs.
AppConfig::FolderOptions::FolderOptions()
    : Plugins(GetDefaultFolder(FolderIndex_Plugins)), Bios(GetDefaultFolder(FolderIndex_Bios)),
      Snapshots(GetDefaultFolder(FolderIndex_Snapshots)),
      Savestates(GetDefaultFolder(FolderIndex_Savestates)),
      MemoryCards(GetDefaultFolder(FolderIndex_MemoryCards)), Logs(GetDefaultFolder(FolderIndex_Logs)),
      RunIso(GetDocumentsFolder()), RunELF(GetDocumentsFolder())
{
}

const wxDirName& AppConfig::FolderOptions::operator[](FolderIndex folderidx) const
{
    switch (folderidx)
    {
        case FolderIndex_Plugins:
            return Plugins;
        // The settings and documents folders are globals, not members: assigning through this
        // operator changes them for the whole program, whichever FolderOptions object is used.
        case FolderIndex_Settings:
            return SettingsFolder;
        case FolderIndex_Bios:
            return Bios;
        case FolderIndex_Snapshots:
            return Snapshots;
        case FolderIndex_Savestates:
            return Savestates;
        case FolderIndex_MemoryCards:
            return MemoryCards;
        case FolderIndex_Logs:
            return Logs;
        case FolderIndex_Documents:
        // An index out of range ends here as well, which is why Set checks the range before it
        // writes.
        default:
            return CustomDocumentsFolder;
    }
}

wxDirName& AppConfig::FolderOptions::operator[](FolderIndex folderidx)
{
    // Casting const away is allowed here, as this object and the globals the const version may
    // return are not const themselves.
    return const_cast<wxDirName&>(static_cast<const FolderOptions&>(*this)[folderidx]);
}

bool AppConfig::FolderOptions::IsDefault(FolderIndex folderidx) const
{
    if (folderidx == FolderIndex_Settings)
        return UseDefaultSettingsFolder;
    // The documents folder has no default flag, and the range test keeps the shift below within
    // the bits in use.
    if (folderidx == FolderIndex_Documents || folderidx >= FolderIndex_COUNT)
        return false;
    return (UseDefaultBits >> folderidx) & 1;
}

// Stores the path and its flag together. The path is kept even when useDefault is true, until the
// next ApplyDefaults replaces it.
void AppConfig::FolderOptions::Set(FolderIndex folderidx, const wxString& src, bool useDefault)
{
    if (folderidx == FolderIndex_Documents)
    {
        CustomDocumentsFolder = wxDirName(src);
        return;
    }
    // Without this return an unknown index would fall through to the documents folder in
    // operator[] and overwrite it.
    if (folderidx >= FolderIndex_COUNT)
        return;
    (*this)[folderidx] = wxDirName(src);
    // The settings folder's flag that counts is the global one, which GetSettingsFolder and
    // IsDefault read; its bit in UseDefaultBits stays untouched.
    if (folderidx == FolderIndex_Settings)
        UseDefaultSettingsFolder = useDefault;
    else if (useDefault)
        UseDefaultBits |= 1u << folderidx;
    else
        UseDefaultBits &= ~(1u << folderidx);
}

void AppConfig::FolderOptions::ApplyDefaults()
{
    // Settings and documents are left out because their globals are managed separately. A folder
    // whose bit is clear keeps the path the user chose.
    for (int id : {FolderIndex_Plugins, FolderIndex_Bios, FolderIndex_Snapshots, FolderIndex_Savestates,
                   FolderIndex_MemoryCards, FolderIndex_Logs})
        if ((UseDefaultBits >> id) & 1)
            (*this)[FolderIndex(id)] = GetDefaultFolder(FolderIndex(id));
}

void AppConfig::FolderOptions::LoadSave(IniAccess& ini)
{
    const FolderOptions defaults;
    // Default folders are recomputed before a save, so that the file receives their present places
    // rather than those from when the record was made.
    if (!ini.IsLoading())
        ApplyDefaults();

    // A key's position is its bit number, and ApplyDefaults and Set shift by FolderIndex. The
    // order here has to follow that enum.
    static const wxChar* const flagKeys[] = {
        L"UseDefaultPlugins",    L"UseDefaultSettings",    L"UseDefaultBios", L"UseDefaultSnapshots",
        L"UseDefaultSavestates", L"UseDefaultMemoryCards", L"UseDefaultLogs"};
    for (uint bit = 0; bit < 7; ++bit)
    {
        const bool set = ini.EntryBitBool(flagKeys[bit], (UseDefaultBits >> bit) & 1,
                                          (defaults.UseDefaultBits >> bit) & 1);
        // Changes one bit and leaves its neighbours alone: for bit 2, false clears the value 4 and
        // true sets it.
        UseDefaultBits = set ? UseDefaultBits | (1u << bit) : UseDefaultBits & ~(1u << bit);
    }

    ini.Entry(L"Plugins", Plugins, defaults.Plugins);
    ini.Entry(L"Bios", Bios, defaults.Bios);
    ini.Entry(L"Snapshots", Snapshots, defaults.Snapshots);
    ini.Entry(L"Savestates", Savestates, defaults.Savestates);
    ini.Entry(L"MemoryCards", MemoryCards, defaults.MemoryCards);
    ini.Entry(L"Logs", Logs, defaults.Logs);
    ini.Entry(L"RunIso", RunIso, defaults.RunIso);
    ini.Entry(L"RunELF", RunELF, defaults.RunELF);

    if (ini.IsLoading())
    {
        // Must follow the reading of flags and paths: a folder marked as default takes today's
        // default place, whatever path the file held.
        ApplyDefaults();
        const wxDirName cwd(wxGetCwd());
        // Runs over the settings and documents folders too, so the globals behind those two
        // indexes are normalised as well.
        for (int id = 0; id < FolderIndex_COUNT; ++id)
        {
            wxDirName& folder = (*this)[FolderIndex(id)];
            // An empty name stays empty; made absolute, it would turn into the working folder.
            if (folder.GetPath().empty())
                continue;
            try
            {
                // Expands "~" and environment variables, and resolves relative names against the
                // working folder read above.
                folder.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE |
                                     wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT,
                                 cwd);
            }
            catch (const Exception::BaseException&)
            {
                // A hand-edited name that cannot be normalised is kept as written.
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The other groups
// ---------------------------------------------------------------------------------------------

void AppConfig::ProgramLogOptions::LoadSave(IniAccess& ini, const wxChar* group)
{
    const ProgramLogOptions defaults;
    // The group stays open for as long as this object lives, so the entries must be handled before
    // the end of the block.
    IniGroupScope scope(ini, group);
    ini.Entry(L"Visible", Visible, defaults.Visible);
    ini.Entry(L"AutoDock", AutoDock, defaults.AutoDock);
    ini.Entry(L"DisplayPosition", DisplayPosition, defaults.DisplayPosition);
    ini.Entry(L"DisplaySize", DisplaySize, defaults.DisplaySize);
    ini.Entry(L"FontSize", FontSize, defaults.FontSize);
    ini.Entry(L"Theme", Theme, defaults.Theme);
}

AppConfig::FilenameOptions::FilenameOptions()
{
    // A placeholder that shows up in the settings until a real file is chosen, for the BIOS as
    // well as the plug-ins.
    for (wxFileName& file : Files)
        file = wxFileName(L"Please Configure");
}

void AppConfig::FilenameOptions::LoadSave(IniAccess& ini)
{
    const FilenameOptions defaults;
    // Files[0] is the BIOS, so plug-in id n lies at n + 1. The command line's Filenames array uses
    // the same offset.
    for (int id = 0; id < PluginId_Count; ++id)
        ini.Entry(wxString::FromUTF8(pluginShortName(id)), Files[id + 1], defaults.Files[id + 1]);
    ini.Entry(L"BIOS", Files[0], defaults.Files[0]);
}

void AppConfig::GSWindowOptions::Sanity(const wxSize& screen)
{
    // The upper limit is applied first and the minimum last, so a tiny screen still gives 8. On a
    // 1920x1080 screen the largest size is 1904x1032.
    WindowSize.x = std::max(8, std::min(WindowSize.x, screen.x - 16));
    WindowSize.y = std::max(8, std::min(WindowSize.y, screen.y - 48));
    // The window's top left 48x48 pixels must lie wholly on the screen, otherwise the window
    // system places it. At 1920 wide, x = 1880 is reset because 1880 + 48 exceeds 1920.
    if (!wxRect(wxPoint(0, 0), screen).Contains(wxRect(WindowPos, wxSize(48, 48))))
        WindowPos = wxDefaultPosition;
    // The cast turns a negative value into a huge one, so one comparison catches both ends.
    if (uint(AspectRatio) >= AspectRatio_MaxCount)
        AspectRatio = AspectRatio_4_3;
}

void AppConfig::GSWindowOptions::LoadSave(IniAccess& ini)
{
    const GSWindowOptions defaults;
    IniGroupScope scope(ini, L"GSWindow");
    ini.Entry(L"CloseOnEsc", CloseOnEsc, defaults.CloseOnEsc);
    ini.Entry(L"DefaultToFullscreen", DefaultToFullscreen, defaults.DefaultToFullscreen);
    ini.Entry(L"AlwaysHideMouse", AlwaysHideMouse, defaults.AlwaysHideMouse);
    ini.Entry(L"DisableResizeBorders", DisableResizeBorders, defaults.DisableResizeBorders);
    ini.Entry(L"DisableScreenSaver", DisableScreenSaver, defaults.DisableScreenSaver);
    ini.Entry(L"WindowSize", WindowSize, defaults.WindowSize);
    ini.Entry(L"WindowPos", WindowPos, defaults.WindowPos);
    ini.Entry(L"IsMaximized", IsMaximized, defaults.IsMaximized);
    ini.Entry(L"IsFullscreen", IsFullscreen, defaults.IsFullscreen);
    ini.EnumEntry(L"AspectRatio", AspectRatio, aspectRatioNames, defaults.AspectRatio);
    // Corrects what was read, since the file may come from a larger screen or have been edited by
    // hand.
    if (ini.IsLoading())
        Sanity(wxGetDisplaySize());
}

void AppConfig::FramerateOptions::Sanity()
{
    // Limits each raw value to 5 through 1000: 2 becomes 5, and 4000 becomes 1000.
    for (FixedInt* scalar : {&NominalScalar, &TurboScalar, &SlomoScalar})
        scalar->Raw = std::max(5, std::min(scalar->Raw, 1000));
}

void AppConfig::FramerateOptions::LoadSave(IniAccess& ini)
{
    const FramerateOptions defaults;
    IniGroupScope scope(ini, L"Framerate");
    ini.Entry(L"NominalScalar", NominalScalar, defaults.NominalScalar);
    ini.Entry(L"TurboScalar", TurboScalar, defaults.TurboScalar);
    ini.Entry(L"SlomoScalar", SlomoScalar, defaults.SlomoScalar);
    ini.Entry(L"SkipOnLimit", SkipOnLimit, defaults.SkipOnLimit);
    ini.Entry(L"SkipOnTurbo", SkipOnTurbo, defaults.SkipOnTurbo);
}

// ---------------------------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------------------------

AppConfig::AppConfig()
{
    for (uint slot = 0; slot < 8; ++slot)
    {
        // The two plain slots start enabled, the six multitap slots disabled.
        Mcd[slot].Enabled = slot < 2;
        Mcd[slot].Filename = wxFileName(FileMcd_GetDefaultName(slot));
    }
}

void AppConfig::LoadSaveRootItems(IniAccess& ini)
{
    const AppConfig defaults;
    ini.Entry(L"MainGuiPosition", MainGuiPosition, defaults.MainGuiPosition);
    ini.Entry(L"SysSettingsTabName", SysSettingsTabName, defaults.SysSettingsTabName);
    ini.Entry(L"McdSettingsTabName", McdSettingsTabName, defaults.McdSettingsTabName);
    ini.Entry(L"AppSettingsTabName", AppSettingsTabName, defaults.AppSettingsTabName);
    ini.Entry(L"GameDatabaseTabName", GameDatabaseTabName, defaults.GameDatabaseTabName);
    ini.Entry(L"LanguageId", LanguageId, defaults.LanguageId);
    ini.Entry(L"RecentIsoCount", RecentIsoCount, defaults.RecentIsoCount);
    ini.Entry(L"DeskTheme", DeskTheme, defaults.DeskTheme);
    ini.Entry(L"Listbook_ImageSize", Listbook_ImageSize, defaults.Listbook_ImageSize);
    ini.Entry(L"Toolbar_ImageSize", Toolbar_ImageSize, defaults.Toolbar_ImageSize);
    ini.Entry(L"Toolbar_ShowLabels", Toolbar_ShowLabels, defaults.Toolbar_ShowLabels);
    ini.Entry(L"CurrentIso", CurrentIso, defaults.CurrentIso);
    ini.Entry(L"CurrentELF", CurrentELF, defaults.CurrentELF);
    ini.Entry(L"EnableSpeedHacks", EnableSpeedHacks, defaults.EnableSpeedHacks);
    ini.Entry(L"EnableGameFixes", EnableGameFixes, defaults.EnableGameFixes);
    ini.Entry(L"McdCompressNTFS", McdCompressNTFS, defaults.McdCompressNTFS);
    ini.EnumEntry(L"CdvdSource", CdvdSource, cdvdSourceNames, defaults.CdvdSource);
}

void AppConfig::LoadSaveMemcards(IniAccess& ini)
{
    const AppConfig defaults;
    IniGroupScope scope(ini, L"MemoryCards");
    for (uint slot = 0; slot < 8; ++slot)
    {
        const wxString prefix = mcdKeyPrefix(slot);
        ini.Entry(prefix + L"Enable", Mcd[slot].Enabled, defaults.Mcd[slot].Enabled);
        ini.Entry(prefix + L"Filename", Mcd[slot].Filename, defaults.Mcd[slot].Filename);
    }
}

void AppConfig::LoadSave(IniAccess& ini)
{
    LoadSaveRootItems(ini);
    LoadSaveMemcards(ini);
    ProgLogBox.LoadSave(ini, L"ProgramLog");
    {
        IniGroupScope scope(ini, L"Folders");
        Folders.LoadSave(ini);
    }
    {
        IniGroupScope scope(ini, L"Filenames");
        BaseFilenames.LoadSave(ini);
    }
    GSWindow.LoadSave(ini);
    Framerate.LoadSave(ini);
    EmuOptions.LoadSave(ini);
    // Must come after both groups are loaded: the nominal framerate setting replaces whatever
    // limit EmuOptions read for itself.
    if (ini.IsLoading())
        EmuOptions.GS.LimitScalar = Framerate.NominalScalar;
    if (wxConfigBase* config = ini.GetConfig())
        config->Flush();
}

wxString AppConfig::PluginFilePath(PluginsEnum pluginId)
{
    // Works on the global record, not on an object of its own, and ignores command-line overrides.
    // A negative id fails the unsigned comparison too.
    if (!appConfig || uint(pluginId) >= PluginId_Count)
        return wxString();
    return Path::Combine(appConfig->Folders.Plugins, appConfig->BaseFilenames.Plugins(pluginId))
        .GetFullPath();
}

wxString AppConfig::McdFilePath(uint slot)
{
    if (!appConfig || slot >= 8)
        return wxString();
    return Path::Combine(appConfig->Folders.MemoryCards, appConfig->Mcd[slot].Filename).GetFullPath();
}

bool AppConfig::IsConfiguredFile(PluginsEnum pluginId, const wxString& path)
{
    const wxString configured = PluginFilePath(pluginId);
    // Without a record the configured path is empty and must match nothing. SameAs normalises both
    // names, so a relative and an absolute spelling of one file are equal.
    return !configured.empty() && wxFileName(path).SameAs(wxFileName(configured));
}

// ---------------------------------------------------------------------------------------------
// usermode.ini and the main file
// ---------------------------------------------------------------------------------------------

void App_LoadSaveInstallSettings(IniAccess& ini, u32 installKey)
{
    // Each install key has a group of its own, so several installations can share usermode.ini.
    // Key 0x1a2b gives "CWD.00001a2b".
    IniGroupScope scope(ini, wxString::Format(L"CWD.%08x", installKey));

    // "CWD" is the older spelling of a custom documents folder at the working folder.
    if (ini.IsLoading())
        if (wxConfigBase* config = ini.GetConfig())
            if (config->HasEntry(L"DocumentsFolderMode") &&
                config->Read(L"DocumentsFolderMode", wxString()) == L"CWD")
            {
                // Rewritten in the file before the entries below are read, so that they find the
                // current spelling and the folder that belongs to it.
                config->Write(L"DocumentsFolderMode", L"Custom");
                config->Write(L"CustomDocumentsFolder", workingFolder().ToString());
            }

    int mode = DocsFolderMode;
    ini.EnumEntry(L"DocumentsFolderMode", mode, docsModeNames, int(DocsFolder_User));
    DocsFolderMode = DocsModeType(mode);
    ini.Entry(L"UseDefaultSettingsFolder", UseDefaultSettingsFolder, true);
    ini.Entry(L"CustomDocumentsFolder", CustomDocumentsFolder, workingFolder());
    // Has to come last: the default settings folder is derived from the documents mode and custom
    // folder that the entries above have just loaded.
    ini.Entry(L"SettingsFolder", SettingsFolder, GetDefaultFolder(FolderIndex_Settings));
    if (wxConfigBase* config = ini.GetConfig())
        config->Flush();
}

namespace
{
// True while a save from another thread waits for the GUI thread, so that a burst of requests
// leads to one save.
std::atomic<bool> savePosted{false};

// Returns quietly on success and throws CannotCreateStream on failure, so callers can rely on the
// folder once it returns.
void makeFolder(const wxDirName& folder)
{
    {
        // The exception below says what failed; the library's log would open a dialog of its own.
        wxLogNull quiet;
        if (folder.Mkdir())
            return;
    }
    const wxString message = wxString::Format(L"The folder could not be created: %s", folder.ToString());
    throw Exception::CannotCreateStream(folder.ToString()).SetDiagMsg(message).SetUserMsg(message);
}

// The exception of the caller says what failed; the library's log would open a dialog too.
bool removeFileQuietly(const wxString& file)
{
    wxLogNull quiet;
    return wxRemoveFile(file);
}

// Forgets an image that has since been moved or deleted. It runs on load and on save, so a stale
// path is neither used nor written back.
void clearMissingIso()
{
    if (appConfig && !appConfig->CurrentIso.empty() && !wxFileExists(appConfig->CurrentIso))
        appConfig->CurrentIso.clear();
}
} // namespace

void LoadAppSettings()
{
    // The record belongs to the GUI thread, so a call from elsewhere is handed over. Before an
    // application object exists the load runs on the calling thread.
    if (wxTheApp && !wxIsGuiThread())
    {
        if (auto* app = dynamic_cast<wxAppWithHelpers*>(wxTheApp))
        {
            app->InvokeMethodOnGuiThread(LoadAppSettings);
            return;
        }
    }
    if (!appConfig)
        return;
    IniReader reader(CurrentConfig());
    ConsoleLogSources_LoadSave(reader);
    TraceLogSources_LoadSave(reader);
    appConfig->LoadSave(reader);
    // Done before the dispatch, so that listeners already see the corrected record.
    clearMissingIso();
    DispatchSettingsLoadSave(reader);
}

void SaveAppSettings()
{
    if (wxTheApp && !wxIsGuiThread())
    {
        if (auto* app = dynamic_cast<wxAppWithHelpers*>(wxTheApp))
            if (!savePosted.exchange(true))
                app->PostMethodWhenIdle(SaveAppSettings);
        return;
    }
    if (!appConfig)
        return;
    clearMissingIso();
    // Cleared before the writing starts, so a request that arrives during the save can post
    // another one and is not lost.
    savePosted.store(false);
    if (RecentIsoMenuSet* recent = appRecentIsoList())
        recent->Manager->Add(appConfig->CurrentIso);
    IniWriter writer(CurrentConfig());
    appConfig->LoadSave(writer);
    ConsoleLogSources_LoadSave(writer);
    TraceLogSources_LoadSave(writer);
    // The record's save flushed the file before the log sources were written.
    if (wxConfigBase* config = CurrentConfig())
        config->Flush();
    DispatchSettingsLoadSave(writer);
}

void SaveAppSettingsSync()
{
    if (wxTheApp && !wxIsGuiThread())
        if (auto* app = dynamic_cast<wxAppWithHelpers*>(wxTheApp))
        {
            // Invokes the save instead of posting it for idle time, and does not look at
            // savePosted, so a save already waiting does not suppress this one.
            app->InvokeMethodOnGuiThread(SaveAppSettings);
            return;
        }
    SaveAppSettings();
}

void RelocateLogfile()
{
    makeFolder(appConfig->Folders.Logs);
    // Remembers which path the open file belongs to. When the path is unchanged the file stays
    // open, as reopening with "wb" would erase the log.
    static wxString openPath;
    const wxString path = Path::Combine(appConfig->Folders.Logs, L"emuLog.txt");
    TavroApp* app = dynamic_cast<TavroApp*>(wxTheApp);
    if (!EmuLogFile || path != openPath)
    {
        if (EmuLogFile)
        {
            // Written while the old file is still attached, so that the old log's end tells where
            // the log continues.
            Console.WriteLine(L"\nRelocating Logfile...\n\tFrom: %s\n\tTo  : %s\n", openPath.wc_str(),
                              path.wc_str());
            // The console must let go of the file before fclose, or a later line would be written
            // to a closed stream.
            if (app)
                app->DetachLogFileWriter();
            fclose(EmuLogFile);
            EmuLogFile = nullptr;
        }
        EmuLogFile = fopen(path.fn_str().data(), "wb");
        // Unbuffered, so that the last lines before a crash are not lost in the stream's buffer.
        if (EmuLogFile)
            setvbuf(EmuLogFile, nullptr, _IONBF, 0);
        // Left empty when opening failed; EmuLogFile is then null, so the next call tries again.
        openPath = EmuLogFile ? path : wxString();
    }
    if (app)
        app->SelectConsoleWriter();
}

// Pass the record as it was before an edit to skip unchanged language work; null means no earlier
// state, and the language is set regardless.
void ApplyAppSettings(const AppConfig* previous)
{
    if (!appConfig)
        return;
    // First, because the folders made below, the BIOS path and the log path are all built from
    // these values.
    appConfig->Folders.ApplyDefaults();
    makeFolder(appConfig->Folders.MemoryCards);
    makeFolder(appConfig->Folders.Savestates);
    makeFolder(appConfig->Folders.Snapshots);
    appConfig->EmuOptions.BiosFilename = wxFileName(AppConfig::BiosFilePath());
    RelocateLogfile();
    if (!previous || previous->LanguageId != appConfig->LanguageId)
    {
        const wxLogNull quiet;
        // Tries the chosen language, then the system's, and settles for English when neither can
        // be set.
        if (!SetLanguage(static_cast<int>(appConfig->LanguageId)) && !SetLanguage(wxLANGUAGE_DEFAULT))
            SetLanguage(wxLANGUAGE_ENGLISH);
    }
    NTFS_CompressFile(appConfig->Folders.MemoryCards.ToString(), appConfig->McdCompressNTFS);
    // The machine takes the core settings now (pausing a running machine for the change), not
    // only at its next resume.
    if (wxIsGuiThread() && coreThread && !coreThread->ApplySettings(appConfig->EmuOptions))
        Console.WriteError(L"The emulation settings were not applied: another change was under way, or the "
                           L"emulation did not stay paused for it.");
    // Announced last, so that listeners find folders, log and language already in place. Nothing
    // is dispatched from other threads or when no source exists.
    if (wxIsGuiThread())
        if (AppEventSource<IEventListener_AppStatus>* source = appStatusSource<IEventListener_AppStatus>())
            source->Dispatch(AppSettingsEventInfo{AppStatus_SettingsApplied, nullptr});
}

// Switches to the main ini file in the present settings folder. With overwrite, an existing file
// is deleted and the values in memory stay; otherwise they are loaded from the file.
void AppConfig_OnChangedSettingsFolder(bool overwrite)
{
    // Both folders must exist before the settings file is opened; makeFolder throws otherwise, and
    // the old configuration object stays in use.
    makeFolder(GetDocumentsFolder());
    makeFolder(GetSettingsFolder());

    const wxString file = GetSettingsFilename();
    if (overwrite && wxFileExists(file) && !removeFileQuietly(file))
        throw Exception::AccessDenied(file).SetBothMessages(
            L"Failed to overwrite existing settings file; permission was denied.");

    // Set hands back the previous object, which is deleted here. Pointers obtained earlier from
    // CurrentConfig are invalid after this line, so fetch it anew.
    delete wxConfigBase::Set(new AppSettingsFile(file));
    if (!overwrite)
        LoadAppSettings();
    ApplyAppSettings(nullptr);
}
