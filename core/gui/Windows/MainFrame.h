#pragma once

// The main window: the menus through which the user boots, suspends and configures the machine,
// the logo and a two-field status line. Found by the application's MainFrameId only. Closing it
// ends the program.

#include <wx/frame.h>

#include "App/AppEventListeners.h"

class wxMenu;
class wxMenuItem;
class wxStaticBitmap;
class CoreScopeInterface;

// Command ids of the main menus; the plug-in submenus, the savestate slots and the CDVD sources
// derive ids from them arithmetically.
enum MenuIdentifiers
{
    MenuId_Src_Iso = 22,
    MenuId_Src_Plugin = 23,
    MenuId_Src_NoDisc = 24,
    MenuId_IsoSelector = 26,
    MenuId_IsoBrowse = 27,
    MenuId_Boot_CDVD = 28,
    MenuId_Boot_CDVD2 = 29,
    MenuId_Boot_ELF = 30,
    MenuId_Sys_SuspendResume = 32,
    MenuId_Sys_Shutdown = 34,
    MenuId_Sys_LoadStates = 35,
    MenuId_Sys_SaveStates = 36,
    MenuId_EnablePatches = 37,
    MenuId_EnableCheats = 38,
    MenuId_EnableHostFs = 39,
    MenuId_State_LoadOther = 41,
    MenuId_State_Load01 = 43,
    MenuId_State_SaveOther = 63,
    MenuId_State_Save01 = 65,
    MenuId_Config_SysSettings = 85,
    MenuId_Config_McdSettings = 86,
    MenuId_Config_GameDatabase = 88,
    MenuId_Config_AppSettings = 89,
    MenuId_Config_GS = 90,
    MenuId_Config_PAD = 91,
    MenuId_Config_SPU2 = 92,
    MenuId_Config_USB = 94,
    MenuId_Config_FireWire = 95,
    MenuId_Config_DEV9 = 96,
    MenuId_Config_Patches = 97,
    MenuId_Config_Multitap0Toggle = 98,
    MenuId_Config_Multitap1Toggle = 99,
    MenuId_PluginBase_Name = 256,
    MenuId_PluginBase_Settings = 257,
    MenuId_Plugin_Stride = 16,
    MenuId_Video_CoreSettings = 512,
    MenuId_Video_WindowSettings = 513,
    MenuId_Console = 516,
    MenuId_CDVD_Info = 518,
    MenuId_Config_ResetAll = 522,
};

// One plug-in type's submenu: its name line and "Plugin Settings...".
struct PluginMenuInfo
{
    u32 type = 0;
    wxMenu* menu;

    PluginMenuInfo();
    void Populate(u32 pluginType);
    void OnLoaded();
    void OnUnloaded();
};

class MainFrame : public wxFrame
{
    // Forwarders of the application's status streams, registered for the frame's lifetime.
    class PluginListener : public EventListener_Plugins
    {
        MainFrame& m_frame;

    public:
        explicit PluginListener(MainFrame& frame) : m_frame(frame) {}
        void DispatchEvent(const PluginEventType& evt) override;
    };
    class CoreThreadListener : public EventListener_CoreThread
    {
        MainFrame& m_frame;

    public:
        explicit CoreThreadListener(MainFrame& frame) : m_frame(frame) {}
        void DispatchEvent(const CoreThreadStatus& status) override;
    };
    class AppStatusListener : public EventListener_AppStatus
    {
        MainFrame& m_frame;

    public:
        explicit AppStatusListener(MainFrame& frame) : m_frame(frame) {}

    protected:
        void AppStatusEvent_OnSettingsApplied() override { m_frame.ApplySettings(); }
    };

    PluginListener m_pluginListener;
    CoreThreadListener m_coreThreadListener;
    AppStatusListener m_appStatusListener;

    wxStatusBar& m_statusbar;
    wxStaticBitmap* m_background;
    wxMenuBar& m_menubar;
    wxMenu& m_menuCDVD;
    wxMenu& m_menuSys;
    wxMenu& m_menuConfig;
    wxMenu& m_menuMisc;
    wxMenu& m_LoadStatesSubmenu;
    wxMenu& m_SaveStatesSubmenu;
    wxMenuItem& m_MenuItem_Console;
    PluginMenuInfo m_PluginMenuPacks[7];

public:
    MainFrame(wxWindow* parent, const wxString& title);
    ~MainFrame() override;

    void ApplyCoreStatus();
    void ApplySettings();
    // The disc-source menu follows the settings' current source; status field 1 names it.
    void UpdateCdvdSourceSelection();
    void OnPluginStatus(PluginEventType evt);

    // The boot from the configured source, as the two boot entries do it.
    void DoBootCdvd();
    // The recent-ISO submenu and handler leave the frame; they belong to the application.
    void ReleaseRecentIsoList();

protected:
    wxMenu* MakeStatesSubMenu(int baseid) const;
    void PlaceLogWindow();

    void OnCloseWindow(wxCloseEvent& evt);
    void OnMoveAround(wxMoveEvent& evt);
    void OnActivate(wxEvent& evt);
    void DoGiveHelp(const wxString& text, bool show) override;

    void Menu_BootCdvd_Click(wxCommandEvent& evt);
    void Menu_BootCdvd2_Click(wxCommandEvent& evt);
    void Menu_OpenELF_Click(wxCommandEvent& evt);
    void Menu_IsoBrowse_Click(wxCommandEvent& evt);
    void Menu_CdvdSource_Click(wxCommandEvent& evt);
    void Menu_SuspendResume_Click(wxCommandEvent& evt);
    void Menu_SysShutdown_Click(wxCommandEvent& evt);
    void Menu_LoadState_Click(wxCommandEvent& evt);
    void Menu_SaveState_Click(wxCommandEvent& evt);
    void Menu_CoreFlag_Click(wxCommandEvent& evt);
    void Menu_Multitap_Click(wxCommandEvent& evt);
    void Menu_CdvdInfo_Click(wxCommandEvent& evt);
    void Menu_ShowConsole(wxCommandEvent& evt);
    void Menu_OpenDialog_Click(wxCommandEvent& evt);
    void Menu_ConfigPlugin_Click(wxCommandEvent& evt);
    void Menu_ResetAllSettings_Click(wxCommandEvent& evt);
    void Menu_Exit_Click(wxCommandEvent& evt);
};

// The main window when it exists (looked up by id).
MainFrame* GetMainFramePtr();

// Savestate-entry switches: from any thread (off the GUI thread they are posted there).
void MainMenu_EnableStateItems(bool enable);
void MainMenu_EnableStateActions();
void MainMenu_DisableStateActions();
void DisableVmMenuItems();
void MainMenu_DisableShutdown();
void MainMenu_RefreshAll();

// Asks whether to swap the disc or reboot from the new image, and stores it as the current ISO
// unless cancelled. Returns the pressed button's id (wxID_CANCEL when nothing changed).
int SwapOrReset_Iso(wxWindow* owner, CoreScopeInterface& scope, const wxString& isofilename,
                    const wxString& descpart1);
int SwapOrReset_CdvdSrc(wxWindow* owner, int newsrc);
// The file dialogs; the chosen folder is remembered.
bool BrowseForIso(wxWindow* owner, wxString& result);
bool BrowseForElf(wxWindow* owner);
wxString IsoWildcardPattern();
// The settings file is removed and the settings reset to the defaults.
void WipeSettings();

wxString ConfirmSysResetText();
