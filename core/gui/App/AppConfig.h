#pragma once

// The application's settings record, the per-installation values of "usermode.ini", the folders
// derived from both, and the load, save and apply operations.

#include <wx/gdicmn.h>

#include "System/AppConfigPaths.h"
#include "System/Config.h"
#include "System/PluginTypes.h"
#include "Utilities/FixedInt.h"
#include "Utilities/IniInterface.h"
#include "Utilities/Path.h"

enum FolderIndex
{
    FolderIndex_Plugins = 0,
    FolderIndex_Settings,
    FolderIndex_Bios,
    FolderIndex_Snapshots,
    FolderIndex_Savestates,
    FolderIndex_MemoryCards,
    FolderIndex_Logs,
    FolderIndex_Documents,
    FolderIndex_COUNT,
};

enum DocsModeType
{
    DocsFolder_User = 0,
    DocsFolder_Custom,
};

enum CDVD_SourceType
{
    CDVDsrc_Iso = 0,
    CDVDsrc_Plugin,
    CDVDsrc_NoDisc,
};

enum AspectRatioType
{
    AspectRatio_Stretch = 0,
    AspectRatio_4_3,
    AspectRatio_16_9,
    AspectRatio_MaxCount,
};

// Per installation; stored in "usermode.ini", not in the main file.
extern DocsModeType DocsFolderMode;
extern bool UseDefaultSettingsFolder;
extern wxDirName CustomDocumentsFolder;
extern wxDirName SettingsFolder;

struct CommandLineOverrides
{
    // Index 0 is the BIOS (never set from the command line), then one per plug-in type + 1.
    wxFileName Filenames[PluginId_Count + 1];
    wxDirName SettingsFolder;
    wxFileName SettingsFile;
    bool DisableSpeedhacks = false;
    GamefixConfig Gamefixes;
    bool ApplyCustomGamefixes = false;
    int GsWindowMode = 0; // 0 none, 1 windowed, 2 fullscreen

    bool HasSettingsFolder() const { return !SettingsFolder.GetPath().IsEmpty(); }
    bool HasSettingsFile() const { return SettingsFile.IsOk(); }
};

extern CommandLineOverrides commandLineOverrides;

class AppConfig : public AppConfigPaths
{
public:
    struct McdSlotOptions
    {
        wxFileName Filename;
        bool Enabled = false;
    };

    struct ProgramLogOptions
    {
        bool Visible = true;
        bool AutoDock = true;
        wxPoint DisplayPosition = wxDefaultPosition;
        wxSize DisplaySize{680, 560};
        int FontSize = 8;
        wxString Theme = L"Default";

        void LoadSave(IniAccess& ini, const wxChar* group);
    };

    struct FolderOptions
    {
        // Bit n set: folder id n takes its default path (bit 1 is stored but the settings folder
        // follows UseDefaultSettingsFolder instead).
        u32 UseDefaultBits = ~0u;

        wxDirName Plugins;
        wxDirName Bios;
        wxDirName Snapshots;
        wxDirName Savestates;
        wxDirName MemoryCards;
        wxDirName Logs;
        wxDirName RunIso;
        wxDirName RunELF;

        FolderOptions();
        void LoadSave(IniAccess& ini);
        void ApplyDefaults();

        void Set(FolderIndex folderidx, const wxString& src, bool useDefault);
        const wxDirName& operator[](FolderIndex folderidx) const;
        wxDirName& operator[](FolderIndex folderidx);
        bool IsDefault(FolderIndex folderidx) const;
        const wxDirName& Get(FolderIndex folderidx) const { return (*this)[folderidx]; }
    };

    struct FilenameOptions
    {
        // Index 0 is the BIOS, then one per plug-in type (PluginId + 1).
        wxFileName Bios() const { return Files[0]; }
        wxFileName Plugins(PluginsEnum id) const { return Files[id + 1]; }
        wxFileName Files[PluginId_Count + 1];

        FilenameOptions();
        void LoadSave(IniAccess& ini);
    };

    struct GSWindowOptions
    {
        bool CloseOnEsc = true;
        bool DefaultToFullscreen = false;
        bool AlwaysHideMouse = false;
        bool DisableResizeBorders = false;
        bool DisableScreenSaver = true;
        AspectRatioType AspectRatio = AspectRatio_4_3;
        wxSize WindowSize{640, 480};
        wxPoint WindowPos = wxDefaultPosition;
        bool IsMaximized = false;
        bool IsFullscreen = false;

        void LoadSave(IniAccess& ini);
        // Against the given screen size (the display's, when loading).
        void Sanity(const wxSize& screen);
    };

    struct FramerateOptions
    {
        bool SkipOnLimit = false;
        bool SkipOnTurbo = false;
        FixedInt NominalScalar{100};
        FixedInt TurboScalar{200};
        FixedInt SlomoScalar{50};

        void LoadSave(IniAccess& ini);
        void Sanity();
    };

    wxPoint MainGuiPosition = wxDefaultPosition;
    wxString SysSettingsTabName = L"Cpu";
    wxString McdSettingsTabName = L"none";
    wxString AppSettingsTabName = L"Plugins";
    wxString GameDatabaseTabName = L"none";
    u32 LanguageId = 0;
    u32 RecentIsoCount = 12;
    wxString DeskTheme = L"default";
    u32 Listbook_ImageSize = 32;
    u32 Toolbar_ImageSize = 24;
    bool Toolbar_ShowLabels = true;
    bool McdCompressNTFS = true;
    bool EnableSpeedHacks = false;
    bool EnableGameFixes = false;
    wxString CurrentIso;
    wxString CurrentELF;
    CDVD_SourceType CdvdSource = CDVDsrc_Iso;

    McdSlotOptions Mcd[8];
    ProgramLogOptions ProgLogBox;
    FolderOptions Folders;
    FilenameOptions BaseFilenames;
    GSWindowOptions GSWindow;
    FramerateOptions Framerate;
    EmuCoreConfig EmuOptions;

    AppConfig();

    // The root keys and every application group, then the core's; flushes the store.
    void LoadSave(IniAccess& ini);

    // The paths of the record held by appConfig (empty before it exists). BiosFilePath and
    // SavestatesFolder come from AppConfigPaths, which the machine calls.
    static wxString PluginFilePath(PluginsEnum pluginId);
    static wxString McdFilePath(uint slot);
    static bool IsConfiguredFile(PluginsEnum pluginId, const wxString& path);

protected:
    void LoadSaveRootItems(IniAccess& ini);
    void LoadSaveMemcards(IniAccess& ini);
};

// Created with defaults at start-up; lives until the program ends.
extern AppConfig* appConfig;

// The main file's configuration object once open (the library's global one), else null, which
// the ini layer treats as the configuration that holds nothing.
wxConfigBase* CurrentConfig();

wxDirName GetDocumentsFolder();
// The documents folder that the mode means: the user's Documents folder with the application name,
// or CustomDocumentsFolder.
wxDirName GetDocumentsFolder(DocsModeType mode);
wxDirName GetDefaultFolder(FolderIndex id);
wxDirName GetSettingsFolder();
wxString GetSettingsFilename();
wxDirName GetThemesFolder();
wxDirName GetDefaultLogsFolder();
// $XDG_CONFIG_HOME/tavro (default ~/.config/tavro).
wxDirName GetUserLocalDataFolder();
wxString GetUsermodeIniPath();

// The installation's group of "usermode.ini": "CWD.%08x" with the key.
void App_LoadSaveInstallSettings(IniAccess& ini, u32 installKey);

// On the GUI thread (posting themselves there from elsewhere): the main file into appConfig and
// back. A save asked for off the GUI thread is queued on the idle queue, at most one at a time;
// SaveAppSettingsSync waits for it.
void LoadAppSettings();
void SaveAppSettings();
void SaveAppSettingsSync();

// Makes the settings effective: default folders, the folders it needs (an error names a folder
// that cannot be created), the core's BIOS file, the log file; then tells the listeners.
void ApplyAppSettings(const AppConfig* previous);
void RelocateLogfile();

// After the documents or settings folder changed: creates both, opens the main file there as the
// current configuration (deleting it first when overwriting), loads it unless overwriting, applies.
void AppConfig_OnChangedSettingsFolder(bool overwrite = false);
