/*
 * Builds the main window and carries out its menu commands. The constructor assembles the menus,
 * binds id ranges to handlers, borrows the recent-ISO list and finally calls ApplyCoreStatus and
 * ApplySettings, which copy machine and settings state into the menus; listeners repeat the status
 * part later. Commands that disturb a machine hold a scope object that pauses it, ask the user,
 * and then either allow it to resume or start a new boot through SysExecute. Free functions called
 * from other threads pass through onGuiThread. The borrowed list must be given back before the
 * frame dies.
 */
#include "MainFrame.h"

#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>

#include "Dialogs/AboutBoxDialog.h"
#include "App/App.h"
#include "App/AppCoreThread.h"
#include "App/AppCorePlugins.h"
#include "App/DiscSwap.h"
#include "Dialogs/AppDialogs.h"
#include "CDVD/DiscSource.h"
#include "ConsoleLogger.h"
#include "IsoDropTarget.h"
#include "Dialogs/MessageBoxes.h"
#include "RecentIsoList.h"
#include "SaveData/SaveSlots.h"
#include "System/PluginManager.h"
#include "Utilities/IniInterface.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxGuiTools.h"

// Null without an application, after OnCloseWindow has set the id to -1, and when the id belongs
// to no MainFrame. Callers must test the result or, like AppOpenDialog, accept a null parent.
MainFrame* GetMainFramePtr()
{
    TavroApp* app = tavroApp();
    if (!app || app->MainFrameId == -1)
        return nullptr;
    return dynamic_cast<MainFrame*>(wxWindow::FindWindowById(app->MainFrameId));
}

namespace
{
bool machineActive()
{
    return coreThread && coreThread->HasActiveMachine();
}

// A refused image is neither the current disc nor a recent one; the current one is checked again.
void forgetRefusedIso(const wxString& file)
{
    if (RecentIsoMenuSet* recent = appRecentIsoList())
    {
        recent->Manager->Remove(file);
        if (appConfig && !appConfig->CurrentIso.empty())
            recent->Manager->Add(appConfig->CurrentIso);
    }
}

// Open: the OS thread runs and the machine runs or is paused.
bool coreThreadOpen()
{
    if (!coreThread || !appCoreThread().IsRunning())
        return false;
    const auto mode = coreThread->GetExecutionMode();
    return mode == SysSuspendableThread::Paused || mode == SysSuspendableThread::Running ||
           mode == SysSuspendableThread::PauseRequested;
}

void setLabel(wxMenuBar& bar, int id, const wxString& label, const wxString& help)
{
    if (wxMenuItem* item = bar.FindItem(id))
    {
        item->SetItemLabel(label);
        item->SetHelp(help);
    }
}

// The core settings go to the settings file at once; nothing without a settings-file object.
void saveCoreSettings()
{
    // Get(false) returns null when there is no settings object, whereas a plain Get would create
    // one.
    if (!appConfig || !wxConfigBase::Get(false))
        return;
    IniWriter writer(wxConfigBase::Get(false));
    appConfig->EmuOptions.LoadSave(writer);
}

// A confirmation owned by the window: its body is built by the caller. With a disabler key the user
// may silence it.
int askConfirmation(wxDialogWithHelpers& dialog, const PopupButtons& buttons,
                    const wxString& disablerKey = {})
{
    return disablerKey.empty() ? pxAskConfirmation_Show(buttons, dialog)
                               : pxAskConfirmation(dialog, buttons, disablerKey);
}

void addSpacer(wxDialogWithHelpers& dialog)
{
    dialog.GetSizer()->AddSpacer(dialog.GetCharHeight());
}

void addHeading(wxDialogWithHelpers& dialog, const wxString& text)
{
    dialog.GetSizer()->Add(&dialog.Heading(text), wxSizerFlags().Expand());
}

void addText(wxDialogWithHelpers& dialog, const wxString& text)
{
    dialog.GetSizer()->Add(&dialog.Text(text), wxSizerFlags().Expand());
}

// The submenu entry leaves the menu; the submenu itself is not deleted.
void detachSubMenu(wxMenu& menu, int id)
{
    if (wxMenuItem* item = menu.Remove(id))
    {
        // Deleting a menu item deletes its submenu too, so the link is cut first. Remove has
        // already passed ownership of the item to this function.
        item->SetSubMenu(nullptr);
        delete item;
    }
}

// Keeps one dialog for each name: an open one is found by its window name and brought forward, and
// only a missing one is built. This works only if DialogType names its window "Dialog:" plus the
// same name; otherwise each call would open another.
template <typename DialogType>
wxWindow* AppOpenDialog(const wxString& name)
{
    wxWindow* window = wxWindow::FindWindowByName(L"Dialog:" + name);
    if (!window)
        window = new DialogType(GetMainFramePtr());
    window->Show();
    window->SetFocus();
    return window;
}
} // namespace

wxString ConfirmSysResetText()
{
    return _(
        "This action will reset the existing PS2 virtual machine state; all current progress will be lost.  "
        "Are you sure?");
}

// --------------------------------------------------------------------------------------
//  Plug-in submenus
// --------------------------------------------------------------------------------------

PluginMenuInfo::PluginMenuInfo() : menu(new wxMenu) {}

// Fills the submenu once for one plug-in type. Types above 6 leave it empty.
void PluginMenuInfo::Populate(u32 pluginType)
{
    if (pluginType > 6)
        return;
    type = pluginType;
    // Each type has its own block of ids, MenuId_Plugin_Stride apart: type 0 uses the base ids
    // themselves, type 2 the base ids plus two strides. OnLoaded, OnUnloaded and
    // Menu_ConfigPlugin_Click depend on the same arithmetic.
    const int base = MenuId_Plugin_Stride * int(type);
    menu->Append(MenuId_PluginBase_Name + base, _("No plugin loaded"))->Enable(false);
    menu->AppendSeparator();
    if (type == PluginId_GS)
    {
        menu->Append(MenuId_Video_CoreSettings, _("Core GS Settings..."),
                     FormatWithAppName(
                         _("Modify hardware emulation settings regulated by the %s core virtual machine.")));
        menu->Append(MenuId_Video_WindowSettings, _("Window Settings..."),
                     _("Modify window and appearance options, including aspect ratio."));
        menu->AppendSeparator();
    }
    menu->Append(MenuId_PluginBase_Settings + base, _("Plugin Settings..."),
                 wxString::Format(_("Opens the %s plugin's advanced settings dialog."),
                                  wxString::FromAscii(pluginTypeTable[type].shortname)));
}

// Puts the plug-in's name and version in the first entry and enables its settings. The name entry
// stays disabled, as it serves only as a caption. A type that is not loaded keeps its old text.
void PluginMenuInfo::OnLoaded()
{
    const auto pid = PluginsEnum(type);
    if (!corePlugins || !corePlugins->IsLoaded(pid))
        return;
    const int base = MenuId_Plugin_Stride * int(type);
    menu->SetLabel(MenuId_PluginBase_Name + base,
                   corePlugins->GetName(pid) + L" " + corePlugins->GetVersion(pid));
    menu->Enable(MenuId_PluginBase_Settings + base, true);
}

// Touches nothing but the menu, so it also works once corePlugins is gone.
void PluginMenuInfo::OnUnloaded()
{
    const int base = MenuId_Plugin_Stride * int(type);
    menu->SetLabel(MenuId_PluginBase_Name + base, _("No plugin loaded"));
    menu->Enable(MenuId_PluginBase_Settings + base, false);
}

// --------------------------------------------------------------------------------------
//  Listeners
// --------------------------------------------------------------------------------------

void MainFrame::PluginListener::DispatchEvent(const PluginEventType& evt)
{
    // The listeners are constructed before SetMenuBar is called, so a notification may find a
    // frame that has no menu bar yet.
    if (m_frame.GetMenuBar())
        m_frame.OnPluginStatus(evt);
}

void MainFrame::CoreThreadListener::DispatchEvent(const CoreThreadStatus&)
{
    if (m_frame.GetMenuBar())
        m_frame.ApplyCoreStatus();
}

// --------------------------------------------------------------------------------------
//  Construction
// --------------------------------------------------------------------------------------

wxMenu* MainFrame::MakeStatesSubMenu(int baseid) const
{
    auto* menu = new wxMenu;
    // The caller passes the id one below the first slot: with MenuId_State_Load01 - 1, slot 0 gets
    // Load01 and slot 9 gets Load01 + 9. The click handlers subtract Load01 or Save01 to get the
    // slot back.
    for (int i = 0; i < 10; ++i)
        menu->Append(baseid + i + 1, wxString::Format(L"Slot %d", i));
    menu->AppendSeparator();
    menu->Append(baseid - 1, _("Other..."));
    return menu;
}

// The menus are allocated here and held by reference; the toolkit owns each one once it is
// attached to the menu bar or to another menu. The recent-ISO submenu is the exception, since it
// belongs to the list object.
MainFrame::MainFrame(wxWindow* parent, const wxString& title)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN, L"frame"),
      m_pluginListener(*this), m_coreThreadListener(*this), m_appStatusListener(*this),
      m_statusbar(*CreateStatusBar(2, 0, 0, L"status_line")),
      m_background(new wxStaticBitmap(this, wxID_ANY, tavroApp()->GetLogoBitmap(), wxDefaultPosition,
                                      wxDefaultSize, 0, L"staticBitmap")),
      m_menubar(*new wxMenuBar), m_menuCDVD(*new wxMenu), m_menuSys(*new wxMenu), m_menuConfig(*new wxMenu),
      m_menuMisc(*new wxMenu), m_LoadStatesSubmenu(*MakeStatesSubMenu(MenuId_State_Load01 - 1)),
      m_SaveStatesSubmenu(*MakeStatesSubMenu(MenuId_State_Save01 - 1)),
      m_MenuItem_Console(
          *new wxMenuItem(&m_menuMisc, MenuId_Console, L"Show Console", wxEmptyString, wxITEM_CHECK))
{
    // All seven packs are filled here, before their submenus are attached below.
    for (u32 i = 0; i < 7; ++i)
        m_PluginMenuPacks[i].Populate(i);

    m_menubar.Append(&m_menuSys, _("&System"));
    m_menubar.Append(&m_menuCDVD, _("CD&VD"));
    m_menubar.Append(&m_menuConfig, _("&Config"));
    m_menubar.Append(&m_menuMisc, _("&Misc"));
    SetMenuBar(&m_menubar);

    SetTitle(wxString::Format(_("%s  %s  %s"), GetAppName(), TAVRO_VERSION, __DATE__));
    SetIcons(tavroApp()->GetIconBundle());

    const int width = tavroApp()->GetLogoBitmap().GetWidth();
    // The panes take 73% and 25% of the logo's width, rounded down: a logo 450 pixels wide gives
    // 328 and 112. The second pane shows the disc source.
    const int widths[2] = {int(width * 0.73), int(width * 0.25)};
    m_statusbar.SetStatusWidths(2, widths);
    m_statusbar.SetStatusText(_("The Status is Good!"), 0);
    m_statusbar.SetStatusText(wxEmptyString, 1);

    auto* joe = new wxBoxSizer(wxVERTICAL);
    joe->Add(m_background, 0, 0, 0);
    SetSizerAndFit(joe);

    if (appConfig)
    {
        // A saved position is used only if it is set and valid for this window. Otherwise the
        // place the window already has becomes the saved one.
        if (appConfig->MainGuiPosition == wxDefaultPosition ||
            !IsValidWindowPosition(*this, appConfig->MainGuiPosition))
            appConfig->MainGuiPosition = GetPosition();
        else
            SetPosition(appConfig->MainGuiPosition);
        // Must follow SetPosition, because a docked log window is placed from the frame's final
        // rectangle.
        PlaceLogWindow();
    }

    // System
    m_menuSys.Append(MenuId_Boot_CDVD, L"Initializing...");
    // The "Initializing..." labels are placeholders; ApplyCoreStatus replaces them at the end of
    // the constructor.
    m_menuSys.Append(MenuId_Boot_CDVD2, L"Initializing...");
    m_menuSys.Append(MenuId_Boot_ELF, _("Run ELF..."), _("For running raw PS2 binaries directly"));
    m_menuSys.AppendSeparator();
    m_menuSys.Append(MenuId_Sys_SuspendResume, _("Initializing..."));
    m_menuSys.AppendSeparator();
    m_menuSys.Append(MenuId_Sys_LoadStates, _("Load state"), &m_LoadStatesSubmenu);
    m_menuSys.Append(MenuId_Sys_SaveStates, _("Save state"), &m_SaveStatesSubmenu);
    m_menuSys.AppendSeparator();
    m_menuSys.AppendCheckItem(MenuId_EnablePatches, _("Enable Patches"));
    m_menuSys.AppendCheckItem(MenuId_EnableCheats, _("Enable Cheats"));
    m_menuSys.AppendCheckItem(MenuId_EnableHostFs, _("Enable Host Filesystem"));
    m_menuSys.AppendSeparator();
    m_menuSys.Append(MenuId_Sys_Shutdown, _("Shutdown"),
                     _("Wipes all internal VM states and shuts down plugins."));
    m_menuSys.Append(wxID_EXIT, _("Exit"),
                     FormatWithAppName(_("Closing %s may be hazardous to your health")));

    // CD/DVD
    if (RecentIsoMenuSet* recent = appRecentIsoList())
        m_menuCDVD.Append(MenuId_IsoSelector, _("Iso Selector"), recent->Menu.get());
    m_menuCDVD.Append(MenuId_PluginBase_Settings + MenuId_Plugin_Stride * PluginId_CDVD, _("Plugin Menu"),
                      m_PluginMenuPacks[PluginId_CDVD].menu);
    m_menuCDVD.AppendSeparator();
    // These three form one radio group. The distance of an id from MenuId_Src_Iso is used as the
    // source number, both when a click is handled and when the selection is shown, so the ids must
    // follow the order of the source values.
    m_menuCDVD.AppendRadioItem(MenuId_Src_Iso, _("Iso"), _("Makes the specified ISO image the CDVD source."));
    m_menuCDVD.AppendRadioItem(MenuId_Src_Plugin, _("Plugin"),
                               _("Uses an external plugin as the CDVD source."));
    m_menuCDVD.AppendRadioItem(MenuId_Src_NoDisc, _("No disc"),
                               _("Use this to boot into your virtual PS2's BIOS configuration."));

    // Config
    m_menuConfig.Append(MenuId_Config_SysSettings, _("Emulation &Settings"));
    m_menuConfig.Append(MenuId_Config_McdSettings, _("&Memory cards"));
    m_menuConfig.Append(MenuId_Config_AppSettings, _("&Plugin/BIOS Selector"));
    m_menuConfig.Append(MenuId_Config_GameDatabase, _("Game Database Editor"));
    m_menuConfig.AppendSeparator();
    m_menuConfig.Append(MenuId_Config_GS, _("&Video (GS)"), m_PluginMenuPacks[PluginId_GS].menu);
    m_menuConfig.Append(MenuId_Config_SPU2, _("&Audio (SPU2)"), m_PluginMenuPacks[PluginId_SPU2].menu);
    m_menuConfig.Append(MenuId_Config_PAD, _("&Controllers (PAD)"), m_PluginMenuPacks[PluginId_PAD].menu);
    m_menuConfig.Append(MenuId_Config_DEV9, _("Dev9"), m_PluginMenuPacks[PluginId_DEV9].menu);
    m_menuConfig.Append(MenuId_Config_USB, _("USB"), m_PluginMenuPacks[PluginId_USB].menu);
    m_menuConfig.Append(MenuId_Config_FireWire, _("Firewire"), m_PluginMenuPacks[PluginId_FW].menu);
    m_menuConfig.AppendSeparator();
    m_menuConfig.Append(MenuId_Config_Patches, _("Patches (unimplemented)"));
    m_menuConfig.AppendSeparator();
    m_menuConfig.AppendCheckItem(MenuId_Config_Multitap0Toggle, _("Multitap 1"));
    m_menuConfig.AppendCheckItem(MenuId_Config_Multitap1Toggle, _("Multitap 2"));
    m_menuConfig.AppendSeparator();
    m_menuConfig.Append(MenuId_Config_ResetAll, _("Clear all settings..."),
                        FormatWithAppName(_("Clears all %s settings and re-runs the startup wizard.")));

    // Misc
    m_menuMisc.Append(&m_MenuItem_Console);
    // Starts from the saved visibility of the log window; without settings the item is unchecked.
    m_MenuItem_Console.Check(appConfig && appConfig->ProgLogBox.Visible);
    m_menuMisc.AppendCheckItem(MenuId_CDVD_Info, L"Print CDVD Info");
    m_menuMisc.AppendSeparator();
    m_menuMisc.Append(wxID_ABOUT, _("About..."));

    Bind(wxEVT_MENU, &MainFrame::Menu_BootCdvd_Click, this, MenuId_Boot_CDVD);
    Bind(wxEVT_MENU, &MainFrame::Menu_BootCdvd2_Click, this, MenuId_Boot_CDVD2);
    Bind(wxEVT_MENU, &MainFrame::Menu_OpenELF_Click, this, MenuId_Boot_ELF);
    Bind(wxEVT_MENU, &MainFrame::Menu_IsoBrowse_Click, this, MenuId_IsoBrowse);
    // A binding with two ids covers the whole range between them, so the handler must be able to
    // tell the ids apart, and an id inserted into the range would reach it too.
    Bind(wxEVT_MENU, &MainFrame::Menu_CdvdSource_Click, this, MenuId_Src_Iso, MenuId_Src_NoDisc);
    Bind(wxEVT_MENU, &MainFrame::Menu_SuspendResume_Click, this, MenuId_Sys_SuspendResume);
    Bind(wxEVT_MENU, &MainFrame::Menu_SysShutdown_Click, this, MenuId_Sys_Shutdown);
    Bind(wxEVT_MENU, &MainFrame::Menu_LoadState_Click, this, MenuId_State_LoadOther, MenuId_State_Load01 + 9);
    Bind(wxEVT_MENU, &MainFrame::Menu_SaveState_Click, this, MenuId_State_SaveOther, MenuId_State_Save01 + 9);
    Bind(wxEVT_MENU, &MainFrame::Menu_CoreFlag_Click, this, MenuId_EnablePatches, MenuId_EnableHostFs);
    Bind(wxEVT_MENU, &MainFrame::Menu_Multitap_Click, this, MenuId_Config_Multitap0Toggle,
         MenuId_Config_Multitap1Toggle);
    Bind(wxEVT_MENU, &MainFrame::Menu_CdvdInfo_Click, this, MenuId_CDVD_Info);
    Bind(wxEVT_MENU, &MainFrame::Menu_ShowConsole, this, MenuId_Console);
    Bind(wxEVT_MENU, &MainFrame::Menu_OpenDialog_Click, this, MenuId_Config_SysSettings,
         MenuId_Config_AppSettings);
    Bind(wxEVT_MENU, &MainFrame::Menu_OpenDialog_Click, this, MenuId_Video_CoreSettings,
         MenuId_Video_WindowSettings);
    Bind(wxEVT_MENU, &MainFrame::Menu_OpenDialog_Click, this, wxID_ABOUT);
    // This range spans all seven plug-in blocks and so also takes in ids that are not settings
    // entries; the handler sorts those out by their remainder.
    Bind(wxEVT_MENU, &MainFrame::Menu_ConfigPlugin_Click, this, MenuId_PluginBase_Settings,
         MenuId_PluginBase_Settings + MenuId_Plugin_Stride * 6);
    Bind(wxEVT_MENU, &MainFrame::Menu_ResetAllSettings_Click, this, MenuId_Config_ResetAll);
    Bind(wxEVT_MENU, &MainFrame::Menu_Exit_Click, this, wxID_EXIT);
    Bind(wxEVT_MOVE, &MainFrame::OnMoveAround, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnCloseWindow, this);
    Bind(wxEVT_SET_FOCUS, &MainFrame::OnActivate, this);
    Bind(wxEVT_ACTIVATE, &MainFrame::OnActivate, this);

    // The list's manager now sees events before the frame does. It is not owned by the frame and
    // must be popped before the frame is destroyed, which ReleaseRecentIsoList does.
    if (RecentIsoMenuSet* recent = appRecentIsoList())
        PushEventHandler(recent->Manager.get());
    // The window takes ownership of the drop target.
    SetDropTarget(new IsoDropTarget(this));

    // These two come last because they look up, check and label items that must already be in the
    // menus.
    ApplyCoreStatus();
    ApplySettings();
}

MainFrame::~MainFrame()
{
    // A frame destroyed without a close (a failed start-up, a test) still gives the list back.
    ReleaseRecentIsoList();
}

// Takes the borrowed submenu out of the CD&VD menu and the manager off the event handler chain.
// Closing, wiping the settings and the destructor all call it, so it must stand being repeated:
// each part is undone only if it is still in place.
void MainFrame::ReleaseRecentIsoList()
{
    RecentIsoMenuSet* recent = appRecentIsoList();
    if (!recent)
        return;
    if (m_menubar.FindItem(MenuId_IsoSelector))
        detachSubMenu(m_menuCDVD, MenuId_IsoSelector);
    // Only the top handler can be popped, so the manager is removed only when it is the one on
    // top. The pop does not delete it.
    if (GetEventHandler() == recent->Manager.get())
        PopEventHandler();
}

// Corrects the saved size and place of the log window; it changes only the settings and moves no
// window. appConfig must not be null.
void MainFrame::PlaceLogWindow()
{
    AppConfig::ProgramLogOptions& log = appConfig->ProgLogBox;
    const wxSize screen = wxGetDisplaySize();
    // Each side is kept between 160 and the screen's: 100 becomes 160, and 3000 on a screen 1920
    // wide becomes 1920. The screen limit is applied last, so it wins on a screen smaller than
    // 160.
    log.DisplaySize.x = std::min(std::max(log.DisplaySize.x, 160), screen.x);
    log.DisplaySize.y = std::min(std::max(log.DisplaySize.y, 160), screen.y);
    // Docked, the log starts in the first column right of the frame: a frame at x 100 with width
    // 400 ends at 499, so the log goes to 500. Undocked, a saved rectangle that is not wholly on
    // the screen falls back to the default position.
    if (log.AutoDock)
        log.DisplayPosition = GetRect().GetTopRight() + wxPoint(1, 0);
    else if (log.DisplayPosition != wxDefaultPosition &&
             !wxRect(0, 0, screen.x, screen.y).Contains(wxRect(log.DisplayPosition, log.DisplaySize)))
        log.DisplayPosition = wxDefaultPosition;
}

void MainFrame::OnMoveAround(wxMoveEvent& evt)
{
    // Moves of a hidden or iconised frame are not the user's choice of place and must not
    // overwrite the saved one.
    if (IsBeingDeleted() || !IsVisible() || IsIconized())
        return;
    if (appConfig)
        appConfig->MainGuiPosition = GetPosition();
    // Remembers the last event's position, so that a repeated event for the same place does not
    // move the log window again. The values are static and so belong to the function, not to one
    // frame.
    static int lastX = -1, lastY = -1;
    if (evt.GetPosition().x == lastX && evt.GetPosition().y == lastY)
        return;
    lastX = evt.GetPosition().x;
    lastY = evt.GetPosition().y;
    if (appConfig && appConfig->ProgLogBox.AutoDock)
    {
        appConfig->ProgLogBox.DisplayPosition = GetRect().GetTopRight();
        // The new position is stored even when no log window exists, and the window is moved only
        // if its id is found.
        if (TavroApp* app = tavroApp())
            if (wxWindow* log = wxWindow::FindWindowById(app->ProgramLogId))
                log->SetPosition(appConfig->ProgLogBox.DisplayPosition);
    }
    evt.Skip();
}

void MainFrame::OnActivate(wxEvent& evt)
{
    // Keeping the log window just behind the frame needs a stacking call the toolkit lacks; raising
    // is the user's.
    evt.Skip();
}

// Repeats the menu help in the log window, if that is a frame with a status bar.
void MainFrame::DoGiveHelp(const wxString& text, bool show)
{
    wxFrame::DoGiveHelp(text, show);
    if (TavroApp* app = tavroApp())
        if (auto* log = dynamic_cast<wxFrame*>(wxWindow::FindWindowById(app->ProgramLogId)))
            if (log->GetStatusBar())
                log->DoGiveHelp(text, show);
}

void MainFrame::OnCloseWindow(wxCloseEvent& evt)
{
    if (IsBeingDeleted())
        return;
    // The machine is suspended first, while the frame and its menus are still complete.
    if (coreThread)
        appCoreThread().Suspend();
    TavroApp* app = tavroApp();
    // From here on GetMainFramePtr returns null, so menu updates that arrive late do nothing. An
    // id that already belongs to another frame is left alone.
    if (app && app->MainFrameId == GetId())
        app->MainFrameId = -1;
    ReleaseRecentIsoList();
    // Shutdown is posted for idle time, so it starts after this handler has returned and not in
    // the middle of the close.
    if (app)
        app->PostIdleAppMethod(&TavroApp::BeginShutdown);
    evt.Skip();
}

// --------------------------------------------------------------------------------------
//  Menu state
// --------------------------------------------------------------------------------------

void MainFrame::ApplyCoreStatus()
{
    // An active machine and an open core thread are separate facts: a suspended machine is active
    // while its thread is not open. This is the case in which the item reads "Resume".
    const bool active = machineActive();
    if (wxMenuItem* item = m_menubar.FindItem(MenuId_Sys_SuspendResume))
    {
        // An open thread gives "Suspend" and an enabled item. Otherwise the item is enabled only
        // with an active machine. Enabling it here also ends the lock that
        // Menu_SuspendResume_Click puts on it.
        if (coreThreadOpen())
        {
            item->Enable(true);
            item->SetItemLabel(_("Suspend"));
            item->SetHelp(_("Safely pauses emulation and preserves the PS2 state."));
        }
        else
        {
            item->Enable(active);
            if (active)
            {
                item->SetItemLabel(_("Resume"));
                item->SetHelp(_("Resumes the suspended emulation state."));
            }
            else
            {
                item->SetItemLabel(_("Suspend/Resume"));
                item->SetHelp(_("No emulation state is active; cannot suspend or resume."));
            }
        }
    }
    // The same two commands boot or reboot; only their wording follows the machine, and DoBootCdvd
    // asks for confirmation when there is one to lose.
    if (active)
    {
        setLabel(m_menubar, MenuId_Boot_CDVD, _("Reboot CDVD (full)"), _("Hard reset of the active VM."));
        setLabel(m_menubar, MenuId_Boot_CDVD2, _("Reboot CDVD (fast)"),
                 _("Reboot using BOOT2 injection (skips splash screens)"));
    }
    else
    {
        setLabel(m_menubar, MenuId_Boot_CDVD, _("Boot CDVD (full)"),
                 _("Boot the VM using the current DVD or Iso source media"));
        setLabel(m_menubar, MenuId_Boot_CDVD2, _("Boot CDVD (fast)"),
                 _("Use BOOT2 injection to skip PS2 startup and splash screens"));
    }
    // Shutdown stays available without a machine as long as a plug-in is still initialised,
    // because it shuts those down as well.
    m_menubar.Enable(MenuId_Sys_Shutdown, active || (corePlugins && corePlugins->AreAnyInitialized()));
    // Off without a machine (nothing to save, nothing to load into) and while a savestate transfer
    // runs; a refresh after the transfer must not leave them off.
    if (SavingLoadingFlag.load() == 0)
        for (int id : {MenuId_Sys_LoadStates, MenuId_Sys_SaveStates})
            m_menubar.Enable(id, active);
}

// Copies the settings into the check marks. Checking an item from code sends no menu event, so the
// click handlers do not run and write the settings back.
void MainFrame::ApplySettings()
{
    if (!appConfig)
        return;
    const EmuCoreConfig& core = appConfig->EmuOptions;
    m_menubar.Check(MenuId_EnablePatches, core.EnablePatches);
    m_menubar.Check(MenuId_EnableCheats, core.EnableCheats);
    m_menubar.Check(MenuId_EnableHostFs, core.HostFs);
    m_menubar.Check(MenuId_CDVD_Info, core.CdvdVerboseReads);
    m_menubar.Check(MenuId_Config_Multitap0Toggle, core.MultitapPort0_Enabled);
    m_menubar.Check(MenuId_Config_Multitap1Toggle, core.MultitapPort1_Enabled);
    UpdateCdvdSourceSelection();
}

void MainFrame::UpdateCdvdSourceSelection()
{
    const int source = appConfig ? int(appConfig->CdvdSource) : int(CDVDsrc_NoDisc);
    // One number serves as the offset of the radio item and as the index into CdvdSourceNames, so
    // a value other than Iso or Plugin is turned into "No disc" before it is used for either.
    const int index = (source == CDVDsrc_Iso || source == CDVDsrc_Plugin) ? source : int(CDVDsrc_NoDisc);
    m_menubar.Check(MenuId_Src_Iso + index, true);
    m_statusbar.SetStatusText(CdvdSourceNames[index], 1);
}

// Reacts to the loaded and unloaded events only; other plug-in events change nothing in the menus.
void MainFrame::OnPluginStatus(PluginEventType evt)
{
    if (evt == CorePlugins_Loaded)
        for (PluginMenuInfo& pack : m_PluginMenuPacks)
            pack.OnLoaded();
    else if (evt == CorePlugins_Unloaded)
        for (PluginMenuInfo& pack : m_PluginMenuPacks)
            pack.OnUnloaded();
}

namespace
{
// Runs on the GUI thread, posted there from elsewhere.
template <typename Fn>
void onGuiThread(Fn fn)
{
    // On the GUI thread the function runs at once; from another thread it is copied and queued,
    // and the caller does not wait. It must therefore capture by value, not by reference. Without
    // an application a queued call is dropped.
    if (wxIsGuiThread())
        fn();
    else if (TavroApp* app = tavroApp())
        app->CallAfter(fn);
}

// Looks up the frame when it runs, not when it was posted, so a frame closed in between is simply
// skipped. Ids that are not in the menu bar are passed over.
void enableItems(std::initializer_list<int> ids, bool enable)
{
    if (MainFrame* frame = GetMainFramePtr())
        if (wxMenuBar* bar = frame->GetMenuBar())
            for (int id : ids)
                if (bar->FindItem(id))
                    bar->Enable(id, enable);
}
} // namespace

void MainMenu_EnableStateItems(bool enable)
{
    // The machine is checked when the lambda runs on the GUI thread. An enable request that
    // arrives after the machine has gone therefore leaves the items off.
    onGuiThread(
        [enable] {
            enableItems({MenuId_Sys_LoadStates, MenuId_Sys_SaveStates}, enable && machineActive());
        });
}

void MainMenu_EnableStateActions()
{
    MainMenu_EnableStateItems(true);
}

void MainMenu_DisableStateActions()
{
    MainMenu_EnableStateItems(false);
}

void DisableVmMenuItems()
{
    // Turns off the items that need a machine; ApplyCoreStatus sets them again from the actual
    // state.
    onGuiThread(
        [] {
            enableItems({MenuId_Sys_Shutdown, MenuId_Sys_LoadStates, MenuId_Sys_SaveStates}, false);
        });
}

void MainMenu_DisableShutdown()
{
    onGuiThread([] { enableItems({MenuId_Sys_Shutdown}, false); });
}

void MainMenu_RefreshAll()
{
    onGuiThread(
        []
        {
            // Posts a status event instead of calling the frame, so the menus are refreshed by the
            // same route as after a real core-thread change.
            if (TavroApp* app = tavroApp())
                app->AddPendingEvent(CoreThreadStatusEvent(CoreThread_Indeterminate));
            // Set directly as well, because ApplyCoreStatus leaves these two alone while
            // SavingLoadingFlag is not zero.
            enableItems({MenuId_Sys_LoadStates, MenuId_Sys_SaveStates}, machineActive());
        });
}

// --------------------------------------------------------------------------------------
//  Commands
// --------------------------------------------------------------------------------------

wxString IsoWildcardPattern()
{
    // Gives each extension in lower and upper case, separated by semicolons:
    // "*.iso;*.ISO;*.mdf;*.MDF" and so on. Mixed case such as "Iso" is not matched.
    static const wxChar* const exts[] = {L"iso", L"mdf", L"nrg", L"bin", L"img"};
    wxString pattern;
    for (const wxChar* ext : exts)
    {
        if (!pattern.empty())
            pattern += L";";
        pattern += wxString(L"*.") + ext;
        // Linux file names are case-sensitive.
        pattern += wxString(L";*.") + wxString(ext).Upper();
    }
    return pattern;
}

// Returns false on a cancel and then leaves result and the saved folder as they were. On success
// the folder of the chosen file becomes the starting folder for the next time; the image itself is
// not made current here.
bool BrowseForIso(wxWindow* owner, wxString& result)
{
    const wxString list = L"iso mdf nrg bin img";
    const wxString pattern = IsoWildcardPattern();
    // The dialog expects description and pattern in turn, separated by bars. The bracketed list is
    // for the reader; the pattern after the bar does the filtering.
    const wxString filters = wxString::Format(_("All Supported (%s)"), list + L" .dump") + L"|" + pattern +
                             L";*.dump" + L"|" + wxString::Format(_("Disc Images (%s)"), list) + L"|" +
                             pattern + L"|" + wxString::Format(_("Blockdumps (%s)"), L".dump") + L"|*.dump|" +
                             _("All Files (*.*)") + L"|*.*";
    wxFileDialog dialog(owner, _("Select CDVD source iso..."), appConfig->Folders.RunIso.ToString(),
                        wxEmptyString, filters, wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition,
                        wxDefaultSize, L"filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    result = dialog.GetPath();
    appConfig->Folders.RunIso = wxDirName(wxFileName(result).GetPath());
    return true;
}

// Unlike BrowseForIso, this stores the choice itself, in CurrentELF, which the caller then passes
// to SysExecute.
bool BrowseForElf(wxWindow* owner)
{
    wxFileDialog dialog(owner, _("Select ELF file..."), appConfig->Folders.RunELF.ToString(), wxEmptyString,
                        L"ELF Files (.elf)|*.elf;*.ELF|" + _("All Files (*.*)") + L"|*.*",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, L"filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    appConfig->Folders.RunELF = wxDirName(wxFileName(dialog.GetPath()).GetPath());
    appConfig->CurrentELF = dialog.GetPath();
    return true;
}

// Changes to another image in one of two ways: a reset boots it, a swap puts it under the machine
// as it runs. The scope belongs to the caller, and each path ends by telling it whether the
// machine may resume.
int SwapOrReset_Iso(wxWindow* owner, CoreScopeInterface& scope, const wxString& isofilename,
                    const wxString& descpart1)
{
    // The image is already the active source, so there is nothing to ask or change.
    if (appConfig->CdvdSource == CDVDsrc_Iso && isofilename == appConfig->CurrentIso)
    {
        scope.AllowResume();
        return wxID_CANCEL;
    }
    int result = wxID_CANCEL;
    if (machineActive())
    {
        // Resuming is ruled out while the question is open; the cancel and swap paths allow it
        // again.
        scope.DisallowResume();
        wxDialogWithHelpers dialog(owner, _("Confirm ISO image change"));
        addHeading(dialog, descpart1);
        addSpacer(dialog);
        addText(dialog, isofilename);
        addSpacer(dialog);
        addHeading(dialog, _("Do you want to swap discs or boot the new image (via system reset)?"));
        PopupButtons buttons;
        // The extra button is the swap. Its result is neither wxID_RESET nor wxID_CANCEL, so it
        // passes both tests and reaches the swap code below.
        buttons.Set(PopupButtons::Reset | PopupButtons::Cancel).CustomLabel = _("Swap Disc");
        result = askConfirmation(dialog, buttons, L"DragDrop.BootSwapIso");
        if (result == wxID_CANCEL)
        {
            scope.AllowResume();
            return result;
        }
    }
    if (result == wxID_RESET)
    {
        // The image is made current before the boot is requested, since SysExecute is given only
        // the source type and not the file name.
        SetCurrentIsoFile(isofilename);
        scope.DisallowResume();
        tavroApp()->SysExecute(CDVDsrc_Iso);
        return result;
    }
    Console.Indent().WriteLine(L"HotSwapping to new ISO src image!");
    // A running machine gets the new disc now, or keeps its own when the image is refused.
    if (machineActive() && !SwapDiscUnderMachine(CdvdSrc_Iso, isofilename))
    {
        forgetRefusedIso(isofilename);
        scope.AllowResume();
        return wxID_CANCEL;
    }
    // Reached only when the swap succeeded or no machine is active, so a refused image never
    // becomes the current one. The source type changes with it, and the menu must follow.
    SetCurrentIsoFile(isofilename);
    appConfig->CdvdSource = CDVDsrc_Iso;
    if (MainFrame* frame = GetMainFramePtr())
        frame->UpdateCdvdSourceSelection();
    scope.AllowResume();
    return result;
}

// The counterpart of SwapOrReset_Iso for the kind of source. It makes its own scope, so the caller
// must not expect to control the pause.
int SwapOrReset_CdvdSrc(wxWindow* owner, int newsrc)
{
    const int oldsrc = int(appConfig->CdvdSource);
    if (newsrc == oldsrc)
        return wxID_CANCEL;
    int result = wxID_CANCEL;
    CorePopupScope paused;
    if (machineActive())
    {
        wxDialogWithHelpers dialog(owner, _("Confirm CDVD source change"));
        addHeading(dialog, wxString::Format(_("You've selected to switch the CDVD source from %s to %s."),
                                            CdvdSourceNames[oldsrc], CdvdSourceNames[newsrc]) +
                               L"\n\n" +
                               _("Do you want to swap discs or boot the new image (system reset)?"));
        PopupButtons buttons;
        buttons.Set(PopupButtons::Reset | PopupButtons::Cancel).CustomLabel = _("Swap Disc");
        // Uses the same disabler key as the question in SwapOrReset_Iso, so the two are silenced
        // together.
        result = askConfirmation(dialog, buttons, L"DragDrop.BootSwapIso");
        if (result == wxID_CANCEL)
        {
            paused.AllowResume();
            // The click has already moved the radio mark to the new source; after a cancel this
            // puts it back.
            if (MainFrame* frame = GetMainFramePtr())
                frame->UpdateCdvdSourceSelection();
            return result;
        }
    }
    // Set before the swap is tried; a refused swap restores oldsrc below, so setting and disc
    // agree again.
    appConfig->CdvdSource = CDVD_SourceType(newsrc);
    if (result == wxID_RESET)
    {
        paused.DisallowResume();
        tavroApp()->SysExecute(CDVD_SourceType(newsrc));
    }
    else
    {
        Console.Indent().WriteLine(L"(CdvdSource) HotSwapping CDVD source types from %s to %s.",
                                   CdvdSourceNames[oldsrc], CdvdSourceNames[newsrc]);
        if (machineActive() &&
            !SwapDiscUnderMachine(CdvdSourceKind(newsrc), appConfig ? appConfig->CurrentIso : wxString()))
        {
            appConfig->CdvdSource = CDVD_SourceType(oldsrc);
            result = wxID_CANCEL;
        }
        // Runs after success and refusal alike: it shows the new source, or moves the mark back to
        // the old one.
        if (MainFrame* frame = GetMainFramePtr())
            frame->UpdateCdvdSourceSelection();
        paused.AllowResume();
    }
    return result;
}

// Shared by both boot commands, which set EnableFastBoot first. Each early return must allow the
// scope to resume, or the machine the user chose to keep would stay paused.
void MainFrame::DoBootCdvd()
{
    CorePauseScope paused;
    if (appConfig->CdvdSource == CDVDsrc_Iso)
    {
        const wxString& iso = appConfig->CurrentIso;
        // An empty path goes straight to the file dialog; a path to a file that has disappeared is
        // reported first. Plug-in and no-disc sources need no file and skip this part.
        if (iso.empty() || !wxFileExists(iso))
        {
            if (!iso.empty())
            {
                wxDialogWithHelpers dialog(this, _("ISO file not found!"));
                addHeading(dialog,
                           _("An error occurred while trying to open the file:\n\n") + iso + L"\n\n" +
                               _("Error: The configured ISO file does not exist.  Click OK to select a new "
                                 "ISO source for CDVD."));
                askConfirmation(dialog, PopupButtons().Set(PopupButtons::OK));
            }
            wxString result;
            if (!BrowseForIso(this, result))
            {
                paused.AllowResume();
                return;
            }
            SetCurrentIsoFile(result);
        }
    }
    // Asked after the image has been settled, so a cancel here keeps a newly chosen image as the
    // current one.
    if (machineActive())
    {
        wxDialogWithHelpers dialog(this, _("Confirm PS2 Reset"));
        addHeading(dialog, ConfirmSysResetText());
        if (askConfirmation(dialog, PopupButtons().Set(PopupButtons::Yes | PopupButtons::Cancel),
                            L"BootCdvd.ConfirmReset") == wxID_CANCEL)
        {
            paused.AllowResume();
            return;
        }
    }
    tavroApp()->SysExecute(appConfig->CdvdSource);
}

void MainFrame::Menu_BootCdvd_Click(wxCommandEvent&)
{
    // Stored before the boot is confirmed, so the choice of a full boot remains in the settings
    // even if the user cancels.
    appConfig->EmuOptions.EnableFastBoot = false;
    DoBootCdvd();
}

void MainFrame::Menu_BootCdvd2_Click(wxCommandEvent&)
{
    appConfig->EmuOptions.EnableFastBoot = true;
    DoBootCdvd();
}

void MainFrame::Menu_OpenELF_Click(wxCommandEvent&)
{
    CoreSuspendScope stopped;
    if (BrowseForElf(this))
    {
        // Set only once a file has been chosen, so a cancelled dialog leaves the boot mode as it
        // was.
        appConfig->EmuOptions.EnableFastBoot = true;
        tavroApp()->SysExecute(appConfig->CdvdSource, appConfig->CurrentELF);
    }
    stopped.AllowResume();
}

void MainFrame::Menu_IsoBrowse_Click(wxCommandEvent&)
{
    CorePopupScope paused;
    wxString iso;
    if (!BrowseForIso(this, iso))
    {
        paused.AllowResume();
        return;
    }
    SwapOrReset_Iso(this, paused, iso,
                    FormatWithAppName(_("You have selected the following ISO image into %s:\n\n")));
    // Saved whatever the answer was, because BrowseForIso has already changed the starting folder
    // even when the swap is cancelled.
    SaveAppSettings();
}

void MainFrame::Menu_CdvdSource_Click(wxCommandEvent& evt)
{
    // The three ids are consecutive, so the difference is the source number: the Iso item gives 0.
    SwapOrReset_CdvdSrc(this, evt.GetId() - MenuId_Src_Iso);
}

namespace
{
class SysExecEvent_ToggleSuspendResume : public SysExecEvent
{
public:
    SysExecEvent_ToggleSuspendResume* Clone() const override
    {
        return new SysExecEvent_ToggleSuspendResume(*this);
    }
    wxString GetTitle() const override { return L"ToggleSuspendResume"; }

protected:
    void Invoke() override
    {
        AppCoreThread& thread = appCoreThread();
        // The direction is chosen when the event runs, not when the item was clicked. A thread
        // that is not running, or is in a mode below Paused, is resumed; any other is suspended.
        if (!thread.IsRunning() || thread.GetExecutionMode() < SysSuspendableThread::Paused)
            thread.Resume();
        else
            thread.Suspend();
    }
};
} // namespace

void MainFrame::Menu_SuspendResume_Click(wxCommandEvent&)
{
    if (!machineActive())
        return;
    // Greyed until the next core status arrives, so a second click cannot queue another toggle
    // that would undo the first.
    m_menubar.Enable(MenuId_Sys_SuspendResume, false);
    if (pxEvtHandler* queue = tavroApp()->SysExecutorThread.GetEvtHandler())
        queue->PostEvent(SysExecEvent_ToggleSuspendResume());
}

void MainFrame::Menu_SysShutdown_Click(wxCommandEvent&)
{
    // Disabled before the reset begins, so the command cannot be given twice; ApplyCoreStatus
    // decides later whether it comes back.
    MainMenu_DisableShutdown();
    appCoreThread().Reset();
}

void MainFrame::Menu_LoadState_Click(wxCommandEvent& evt)
{
    if (evt.GetId() == MenuId_State_LoadOther)
    {
        Console.WriteLine(L"If this were hooked up, it would load a savestate file.");
        return;
    }
    // The slot is the distance from the first id: Load01 + 3 selects slot 3. The slot must be
    // selected first, since the load works on the current one.
    States_SelectSlot(evt.GetId() - MenuId_State_Load01);
    States_DefrostCurrentSlot();
}

void MainFrame::Menu_SaveState_Click(wxCommandEvent& evt)
{
    if (evt.GetId() == MenuId_State_SaveOther)
    {
        Console.WriteLine(L"If this were hooked up, it would save a savestate file.");
        return;
    }
    States_SelectSlot(evt.GetId() - MenuId_State_Save01);
    States_FreezeCurrentSlot();
}

void MainFrame::Menu_CoreFlag_Click(wxCommandEvent& evt)
{
    EmuCoreConfig& core = appConfig->EmuOptions;
    // The toolkit has already toggled the item, so this is the new state and is stored as it is.
    const bool checked = m_menubar.IsChecked(evt.GetId());
    switch (evt.GetId())
    {
        case MenuId_EnablePatches:
            core.EnablePatches = checked;
            break;
        case MenuId_EnableCheats:
            core.EnableCheats = checked;
            break;
        default:
            core.HostFs = checked;
            break;
    }
    saveCoreSettings();
}

void MainFrame::Menu_Multitap_Click(wxCommandEvent&)
{
    // Both ports are read again whichever item was clicked, so one handler serves the two ids.
    appConfig->EmuOptions.MultitapPort0_Enabled = m_menubar.IsChecked(MenuId_Config_Multitap0Toggle);
    appConfig->EmuOptions.MultitapPort1_Enabled = m_menubar.IsChecked(MenuId_Config_Multitap1Toggle);
    ApplyAppSettings(nullptr);
    saveCoreSettings();
}

void MainFrame::Menu_CdvdInfo_Click(wxCommandEvent&)
{
    const bool checked = m_menubar.IsChecked(MenuId_CDVD_Info);
    appConfig->EmuOptions.CdvdVerboseReads = checked;
    // Written to emuConfig as well as to the settings; unlike the multitap handler, this one does
    // not go through ApplyAppSettings.
    emuConfig.CdvdVerboseReads = checked;
    saveCoreSettings();
}

void MainFrame::Menu_ShowConsole(wxCommandEvent&)
{
    const bool visible = m_MenuItem_Console.IsChecked();
    appConfig->ProgLogBox.Visible = visible;
    if (TavroApp* app = tavroApp())
        if (wxWindow* log = wxWindow::FindWindowById(app->ProgramLogId))
        {
            // The log window is not shown or hidden directly: it gets an open or close command in
            // its own event queue. Without a log window only the setting changes.
            wxCommandEvent command(wxEVT_MENU, visible ? wxID_OPEN : wxID_CLOSE);
            log->GetEventHandler()->AddPendingEvent(command);
        }
}

void MainFrame::Menu_OpenDialog_Click(wxCommandEvent& evt)
{
    switch (evt.GetId())
    {
        case MenuId_Config_SysSettings:
            AppOpenDialog<Dialogs::CoreSettingsDialog>(Dialogs::CoreSettingsDialog::GetNameStatic());
            break;
        case MenuId_Config_McdSettings:
        case MenuId_Config_GameDatabase:
            AppOpenDialog<Dialogs::McdConfigDialog>(Dialogs::McdConfigDialog::GetNameStatic());
            break;
        case MenuId_Config_AppSettings:
            AppOpenDialog<Dialogs::AppSettingsDialog>(Dialogs::AppSettingsDialog::GetNameStatic());
            break;
        case MenuId_Video_CoreSettings:
        case MenuId_Video_WindowSettings:
        {
            wxWindow* dialog =
                AppOpenDialog<Dialogs::CoreSettingsDialog>(Dialogs::CoreSettingsDialog::GetNameStatic());
            // The page is chosen by an event sent after the dialog exists. ProcessEvent handles it
            // at once, so an already open dialog changes page as well.
            wxCommandEvent page(pxEvt_SetSettingsPage);
            page.SetString(evt.GetId() == MenuId_Video_CoreSettings ? L"GS" : L"GS Window");
            dialog->GetEventHandler()->ProcessEvent(page);
            break;
        }
        case wxID_ABOUT:
            AppOpenDialog<AboutBoxDialog>(L"AboutBox");
            break;
    }
}

void MainFrame::Menu_ConfigPlugin_Click(wxCommandEvent& evt)
{
    const int offset = evt.GetId() - MenuId_PluginBase_Settings;
    // The id is split back into plug-in and entry: two strides past the base gives pid 2 with
    // remainder 0. Any other remainder is a different entry in the block and is ignored.
    const int pid = offset / MenuId_Plugin_Stride;
    if (offset % MenuId_Plugin_Stride != 0 || pid < 0 || pid > 6 || !corePlugins)
        return;
    // Blocks the application's other windows while the plug-in's own dialog is up, so that no
    // other command can reach the core or the plug-ins.
    wxWindowDisabler disabled;
    CorePauseScope paused(new SysExecEvent_SaveSinglePlugin(PluginsEnum(pid)));
    corePlugins->Configure(PluginsEnum(pid));
    paused.AllowResume();
}

// Returns the program to a state without settings. The core is stopped and resources are released
// before appConfig is replaced, because code that is still running could be reading the old
// object.
void WipeSettings()
{
    TavroApp* app = tavroApp();
    app->StopCoreForExit();
    app->ReleaseResources();
    const wxString file = GetSettingsFilename();
    if (wxFileExists(file))
        wxRemoveFile(file);
    if (RecentIsoMenuSet* recent = appRecentIsoList())
        recent->Manager->Clear();
    delete appConfig;
    // A fresh object is made at once, since much of the GUI uses appConfig without a null test.
    // References into the old settings are invalid from here on.
    appConfig = new AppConfig;
    if (MainFrame* frame = GetMainFramePtr())
        frame->ReleaseRecentIsoList();
}

void MainFrame::Menu_ResetAllSettings_Click(wxCommandEvent&)
{
    if (IsBeingDeleted())
        return;
    {
        // The scope has a block of its own, so it has ended before WipeSettings stops the core and
        // replaces the settings.
        CorePopupScope paused;
        if (!Popup::OkCancel(
                _("Reset all settings?"),
                FormatWithAppName(_("This command clears %s settings and allows you to re-run the "
                                    "First-Time Wizard.  You will need to manually restart %s after "
                                    "this operation.\n\nWARNING!!  Click OK to delete *ALL* settings "
                                    "for %s and force-close the app, losing any current emulation "
                                    "progress.  Are you absolutely sure?\n\n(note: settings for "
                                    "plugins are unaffected)"))))
        {
            paused.AllowResume();
            return;
        }
    }
    WipeSettings();
    // The exit is posted, so this handler can return before the window that called it is closed.
    tavroApp()->PostMenuExit();
}

void MainFrame::Menu_Exit_Click(wxCommandEvent&)
{
    // Takes the same way as the window's close button, so OnCloseWindow does the suspend, the
    // release of the list and the shutdown.
    Close();
}
