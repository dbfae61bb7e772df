#pragma once

// The panels of the memory card manager: the list of the eight card slots, through which cards
// are created, deleted, enabled and swapped or copied by dragging one row onto another, and the
// multitap and ejection options.

#include <wx/datetime.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/listctrl.h>

#include "App/AppConfig.h"
#include "App/AppEventListeners.h"
#include "Panels/SettingsPanels.h"

class DirPickerPanel;
class pxDescribedCheck;
class wxButton;

// What the list shows of one card slot.
struct McdListEntry
{
    // A file of at least a sixteenth of a standard card exists for the slot.
    bool IsPresent = false;
    bool IsEnabled = false;
    bool IsFormatted = false;
    uint SizeInMB = 0;
    wxDateTime DateCreated;
    wxDateTime DateModified;
    int Slot = -1;
    // The file probed, with its folder.
    wxFileName Filename;
};

// The files shorter than this are not cards.
constexpr u64 McdMinimumCardBytes = 0x84000;

// The card file as the list shows it: the file name alone in the configured memory-card folder,
// else the full path.
wxString ListedCardFile(const McdListEntry& entry);

// Fills the entry from the card file at the path (IsEnabled and Slot untouched).
void ProbeCardFile(McdListEntry& entry, const wxFileName& path);

// How the list view reads the items, in row order.
class McdListProvider
{
public:
    virtual ~McdListProvider() = default;

    // Posts a click of the refresh button, so the refresh runs as an ordinary event.
    virtual void RefreshMcds() const = 0;
    virtual int GetLength() const = 0;
    virtual const McdListEntry& GetMcd(int row) const = 0;
    virtual McdListEntry& GetMcd(int row) = 0;
    // The folder of the cards, as the folder picker shows it.
    virtual wxDirName GetMcdPath() const = 0;
};

// The drag payload: the dragged row, one 32-bit index in the private data format.
class McdDragData : public wxDataObjectSimple
{
public:
    explicit McdDragData(int row = -1);

    int GetRow() const { return m_row; }

    size_t GetDataSize() const override { return sizeof(u32); }
    bool GetDataHere(void* buf) const override;
    // Takes only 4 bytes holding 0-7.
    bool SetData(size_t len, const void* buf) override;

private:
    int m_row;
};

class McdListView : public wxListView
{
public:
    explicit McdListView(wxWindow* parent);

    // Null detaches the provider (no rows).
    void SetMcdProvider(McdListProvider* provider);
    McdListProvider& GetMcdProvider() const { return *m_CardProvider; }
    bool HasMcdProvider() const { return m_CardProvider != nullptr; }

    // The row drawn as the drop target; -1 for none.
    void SetTargetedItem(int row);
    int GetTargetedItem() const { return m_TargetedItem; }

    // The row drawn at the point (screen coordinates); -1 for none.
    long RowAtScreenPoint(const wxPoint& screen) const;

    // The column widths in "MemoryCardListPanel", one "ColumnWidth_<heading>" key per column.
    void LoadSaveColumns(IniAccess& ini);

    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long) const override { return -1; }
    wxListItemAttr* OnGetItemAttr(long item) const override;

private:
    McdListProvider* m_CardProvider = nullptr;
    int m_TargetedItem = -1;
    mutable wxListItemAttr m_ItemAttr;
};

class McdListPanelBase;

// Takes a row dragged within the list and drops it on the row under the pointer.
class McdDropTarget : public wxDropTarget
{
public:
    McdDropTarget(McdListView& view, McdListPanelBase& panel);

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

private:
    int RowAt(wxCoord x, wxCoord y) const;

    McdListView& m_view;
    McdListPanelBase& m_panel;
};

// The folder picker, the refresh button and the list view of the memory-card folder.
class McdListPanelBase : public SelectorPanelBase, public McdListProvider
{
public:
    explicit McdListPanelBase(wxWindow* parent);
    ~McdListPanelBase() override;

    void RefreshMcds() const override;
    wxDirName GetMcdPath() const override;

    McdListView& GetListView() { return *m_listview; }
    DirPickerPanel& GetFolderPicker() { return *m_FolderPicker; }

    // The card of the source row copied ("copy") or swapped ("move") onto the destination row's
    // slot, and the list refreshed unless nothing happened; what was done.
    wxDragResult DropCard(int sourceRow, int destRow, wxDragResult result);

protected:
    // The files of the two slots in the cards' folder; wxDragNone when nothing was done.
    wxDragResult OnDropMcd(const McdListEntry& src, const McdListEntry& dest, wxDragResult result);
    // The card file of the slot in the folder of the picker.
    wxFileName CardFileOf(int slot) const;

    void OnRefreshSelections(wxCommandEvent& evt);
    void OnFilesDropped(wxDropFilesEvent& evt);
    bool EnumerateFolder() override { return false; } // the refresh probes the cards itself

    DirPickerPanel* m_FolderPicker = nullptr;
    McdListView* m_listview = nullptr;
    wxButton* m_btn_Refresh = nullptr;

private:
    // The core re-creates a missing card file when the machine resumes: the list shows it then.
    class ResumeListener : public RegisteredAppListener<IEventListener_CoreThread>
    {
    public:
        explicit ResumeListener(const McdListPanelBase& panel) : m_panel(panel) {}

    protected:
        void CoreThread_OnResumed() override { m_panel.RefreshMcds(); }

    private:
        const McdListPanelBase& m_panel;
    } m_resumeListener{*this};
};

class MemoryCardListPanel : public McdListPanelBase
{
public:
    static constexpr int MenuId_CreateOrDelete = 2184;
    static constexpr int MenuId_Mount = 2185;
    static constexpr int MenuId_Relocate = 2186;
    static constexpr int MenuId_RefreshList = 2187;

    explicit MemoryCardListPanel(wxWindow* parent);

    int GetLength() const override;
    const McdListEntry& GetMcd(int row) const override;
    McdListEntry& GetMcd(int row) override;
    // The entry of card slot 0-7.
    McdListEntry& GetSlotEntry(uint slot) { return m_Cards[slot]; }

    // The rows follow a multitap check box at once, before the settings are applied.
    void SetMultitapEnabled(uint port, bool enabled);

    // The list refreshed: every slot in use probed, the rows rebuilt and the buttons updated.
    void DoRefresh();
    void Apply() override;
    void LoadFromSettings() override;
    void RebuildList() override { DoRefresh(); }

    wxButton& GetCreateDeleteButton() { return *m_button_Create; }
    wxButton& GetMountButton() { return *m_button_Mount; }

    // The commands on the selected row.
    void CreateOrDeleteSelected();
    void ToggleSelected();

protected:
    // The card slot of each row, in row order.
    int SlotOfRow(int row) const;
    McdListEntry* SelectedEntry();
    void UpdateUI();

    void OnCreateOrDeleteCard(wxCommandEvent& evt);
    void OnMountCard(wxCommandEvent& evt);
    void OnRelocateCard(wxCommandEvent& evt);
    void OnListSelectionChanged(wxListEvent& evt);
    void OnListDrag(wxListEvent& evt);
    void OnOpenContextMenu(wxContextMenuEvent& evt);

    McdListEntry m_Cards[8];
    bool m_MultitapEnabled[2] = {false, false};
    wxButton* m_button_Create = nullptr;
    wxButton* m_button_Mount = nullptr;
};

// The multitap switches of both ports and the ejection of cards at savestate loads.
class McdOptionsPanel : public ApplicableSettingsPanel
{
public:
    explicit McdOptionsPanel(wxWindow* parent);

    void Apply() override;
    void LoadFromSettings() override;

    pxDescribedCheck& GetMultitapCheck(uint port) { return *m_check_Multitap[port]; }
    pxDescribedCheck& GetEjectionCheck() { return *m_check_Ejection; }

protected:
    pxDescribedCheck* m_check_Multitap[2] = {nullptr, nullptr};
    pxDescribedCheck* m_check_Ejection = nullptr;
};
