// The memory card manager's panels. Card files are created, deleted, swapped and copied at once,
// always with the emulation suspended, so the memory-card component has closed them: on this
// system a rename or overwrite of an open file succeeds, and a running game would go on writing
// into a file that now belongs to another slot. Enabling and disabling wait for the apply.
#include "MemoryCardListPanel.h"

#include <cstring>

#include <wx/button.h>
#include <wx/ffile.h>
#include <wx/filepicker.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include "App/AppCoreThread.h"
#include "Widgets/ChoiceControls.h"
#include "Panels/DirPickerPanel.h"
#include "Dialogs/MessageBoxes.h"
#include "NewCardDialog.h"
#include "Utilities/Console.h"
#include "Utilities/IniInterface.h"
#include "Utilities/Translation.h"
#include "Widgets/wxGuiTools.h"

namespace
{
// One MB of a card image with its spare bytes: 128 erase blocks of 8448 bytes. An 8 MB card file
// has 8650752 bytes, and 8650752 / 1081344 = 8.
constexpr u64 BytesPerMB = 1081344;
const char FormattedSignature[] = "Sony PS2 Memory Card Format";

struct ColumnInfo
{
    const wchar_t* heading;
    int width;
    wxListColumnFormat align;
};

// The position in this table is the column number that OnGetItemText switches on, so the two must
// change together. The untranslated heading is also part of the ini key of the column's width: a
// renamed heading no longer finds the width saved under the old one.
const ColumnInfo Columns[] = {
    {L"Slot", 48, wxLIST_FORMAT_CENTRE},    {L"Status", 96, wxLIST_FORMAT_CENTRE},
    {L"Size", 72, wxLIST_FORMAT_LEFT},      {L"Formatted", 96, wxLIST_FORMAT_CENTRE},
    {L"Modified", 120, wxLIST_FORMAT_LEFT}, {L"Created", 120, wxLIST_FORMAT_LEFT},
    {L"Filename", 256, wxLIST_FORMAT_LEFT},
};

// The presence check matters because ProbeCardFile leaves the dates of an earlier probe in the
// entry when the file is gone.
wxString dateText(const McdListEntry& entry, const wxDateTime& date)
{
    return entry.IsPresent && date.IsValid() ? date.Format(L"%x") : wxString(_("N/A"));
}

// "Slot 2: Mcd002.ps2": the card as its row shows it, for the questions asked about it.
wxString cardLine(const McdListEntry& card)
{
    return wxString::Format(_("Slot %u: %s"), uint(card.Slot + 1), ListedCardFile(card));
}

void reportSwapFailure(const wxFileName& src, const wxFileName& dest)
{
    Console.WriteError(L"(FileMcd) memory card swap failed.");
    const ConsoleWriter indented = Console.Indent();
    indented.WriteLine(L"Src : %s", src.GetFullPath().wc_str());
    indented.WriteLine(L"Dest: %s", dest.GetFullPath().wc_str());
}

// The swap of cards src and dest; each rename only after the one before it succeeded.
void swapCards(const wxFileName& src, const wxFileName& dest)
{
    // Whichever step fails, the log names the two cards of the swap, not the temporary file.
    const auto rename = [&](const wxFileName& from, const wxFileName& to, bool overwrite)
    {
        if (wxRenameFile(from.GetFullPath(), to.GetFullPath(), overwrite))
            return true;
        reportSwapFailure(src, dest);
        return false;
    };
    const bool srcExists = src.FileExists();
    const bool destExists = dest.FileExists();
    // With only one of the two files there, the swap is a plain move into the empty slot, and with
    // neither nothing happens.
    if (srcExists && !destExists)
        rename(src, dest, true);
    else if (destExists && !srcExists)
        rename(dest, src, true);
    else if (srcExists && destExists)
    {
        // CreateTempFileName creates the file to reserve its name, so the first rename has to
        // overwrite it. With card A in src and B in dest, A goes to the temporary name, B to src,
        // then A to dest. The second rename may not overwrite: src has just been vacated, so a
        // file found there is a new one.
        const wxString temp = wxFileName::CreateTempFileName(Path::Combine(src.GetPath(), L"mcdswap"));
        if (temp.empty())
            reportSwapFailure(src, dest);
        else if (rename(src, wxFileName(temp), true) && rename(dest, src, false))
            rename(wxFileName(temp), dest, true);
    }
}
} // namespace

// A card in the configured folder is shown by its name alone, any other with its full path.
// CardFileOf builds its paths from the folder picker, so the rows show full paths while the picker
// stands on a folder other than the configured one.
wxString ListedCardFile(const McdListEntry& entry)
{
    const wxDirName folder(entry.Filename);
    return folder.SameAs(appConfig->Folders.MemoryCards) ? entry.Filename.GetFullName()
                                                         : entry.Filename.GetFullPath();
}

// Fills the entry from the file but leaves Slot and IsEnabled to the caller. Each early return
// leaves IsPresent false and the size and dates as they were, so those may be used only after a
// look at IsPresent.
void ProbeCardFile(McdListEntry& entry, const wxFileName& path)
{
    entry.IsPresent = false;
    entry.IsFormatted = false;
    entry.Filename = path;
    if (!path.FileExists())
        return;

    const wxString fullpath = path.GetFullPath();
    Console.WriteLine(L"%s", fullpath.wc_str());
    // Silences wxWidgets' own error messages until the method returns; a file that cannot be
    // opened just counts as missing.
    wxLogNull quiet;
    wxFFile file(fullpath, L"rb");
    if (!file.IsOpened())
        return;
    const wxFileOffset length = file.Length();
    // The comparison is signed, so the -1 that Length() gives on failure also counts as too short.
    if (length < wxFileOffset(McdMinimumCardBytes))
    {
        Console.WriteWarning(L"... MemoryCard appears to be truncated.  Ignoring.");
        return;
    }

    entry.IsPresent = true;
    // Whole megabytes, rounded down: a file of 12000000 bytes is listed as 11 MB.
    entry.SizeInMB = uint(u64(length) / BytesPerMB);
    // One byte less than the array, because the text's closing zero is not compared. A read that
    // comes up short leaves the card unformatted.
    char signature[sizeof(FormattedSignature) - 1] = {};
    entry.IsFormatted = file.Read(signature, sizeof(signature)) == sizeof(signature) &&
                        std::memcmp(signature, FormattedSignature, sizeof(signature)) == 0;
    path.GetTimes(nullptr, &entry.DateModified, &entry.DateCreated);
}

// --------------------------------------------------------------------------------------
//  McdDragData
// --------------------------------------------------------------------------------------

// GTK takes a private format only by name (wxWidgets 3.2); its type is still wxDF_PRIVATE.
McdDragData::McdDragData(int row)
    : wxDataObjectSimple(wxDataFormat(L"application/x-tavro-mcd-slot")), m_row(row)
{
}

// Writes the row as four bytes in the machine's own order, the form SetData reads back. The copy
// goes through memcpy because nothing promises that the buffer is aligned for a u32.
bool McdDragData::GetDataHere(void* buf) const
{
    const u32 row = u32(m_row);
    std::memcpy(buf, &row, sizeof(row));
    return true;
}

bool McdDragData::SetData(size_t len, const void* buf)
{
    // Another process can offer data under the same format name, so the length and the range are
    // checked before m_row changes. A row of -1 arrives as 0xFFFFFFFF and is refused too. Eight is
    // the largest possible list; DropCard checks the row again against the rows in use, so row 6
    // passes here but is turned down there when both multitaps are off.
    if (len != sizeof(u32))
        return false;
    u32 row;
    std::memcpy(&row, buf, sizeof(row));
    if (row >= 8)
        return false;
    m_row = int(row);
    return true;
}

// --------------------------------------------------------------------------------------
//  McdListView
// --------------------------------------------------------------------------------------

McdListView::McdListView(wxWindow* parent)
    : wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL, wxDefaultValidator, L"listCtrl")
{
    for (size_t column = 0; column < std::size(Columns); ++column)
        InsertColumn(long(column), wxGetTranslation(Columns[column].heading), Columns[column].align,
                     Columns[column].width);
}

// The list is virtual: it stores no rows and asks the provider for each text and colour as it
// paints. The provider is not owned, so it must be detached with null before it goes away. Null
// also empties the list.
void McdListView::SetMcdProvider(McdListProvider* provider)
{
    m_CardProvider = provider;
    SetItemCount(provider ? provider->GetLength() : 0);
    Refresh();
}

void McdListView::SetTargetedItem(int row)
{
    if (m_TargetedItem == row)
        return;
    // The new target is stored before the repaints, so the old row is painted plain and the new
    // one highlighted. Both rows are checked against the item count because the list may have
    // become shorter since the old row was targeted.
    const int old = m_TargetedItem;
    m_TargetedItem = row;
    if (old >= 0 && old < GetItemCount())
        RefreshItem(old);
    if (row >= 0 && row < GetItemCount())
        RefreshItem(row);
}

// Serves both directions: MemoryCardListPanel passes a reader when it is built and a writer when
// it is applied.
void McdListView::LoadSaveColumns(IniAccess& ini)
{
    IniGroupScope group(ini, L"MemoryCardListPanel");
    for (size_t column = 0; column < std::size(Columns); ++column)
    {
        // Starts from the width on screen, which is the value to store when saving. When loading,
        // the entry replaces it, with the table's width as the default, and only then is the
        // column resized.
        int width = GetColumnWidth(int(column));
        ini.Entry(wxString::Format(L"ColumnWidth_%s", Columns[column].heading), width, Columns[column].width);
        if (ini.IsLoading())
            SetColumnWidth(int(column), width);
    }
}

// The list's hit test takes the position in its rows' own window, below the column headings, while
// the item rectangles are given in the list's client area: the rectangles decide, so a point maps
// to the row drawn under it.
long McdListView::RowAtScreenPoint(const wxPoint& screen) const
{
    const wxPoint at = ScreenToClient(screen);
    // The scan is short, as the list never has more than eight rows. A point on the headings or
    // below the last row gives -1.
    for (long row = 0; row < GetItemCount(); ++row)
    {
        wxRect rect;
        if (GetItemRect(row, rect) && rect.Contains(at))
            return row;
    }
    return -1;
}

wxString McdListView::OnGetItemText(long item, long column) const
{
    // The view may ask while no provider is attached or for a row that has just gone, and gets an
    // empty cell.
    if (!m_CardProvider || item < 0 || item >= m_CardProvider->GetLength())
        return wxEmptyString;
    const McdListEntry& entry = m_CardProvider->GetMcd(int(item));
    switch (column)
    {
        case 0:
            // Slots are counted from 1 on screen. The slot is not the same as the row: with only
            // port 1's multitap on, row 2 holds slot 5 and is shown as 6. An entry whose Slot is
            // still negative falls back on its row.
            return wxString::Format(L"%d", (entry.Slot >= 0 ? entry.Slot : int(item)) + 1);
        case 1:
            // Missing comes before the enabled state, because the flag of a card can stay set
            // after its file is gone.
            if (!entry.IsPresent)
                return _("Missing");
            return entry.IsEnabled ? _("Enabled") : _("Disabled");
        case 2:
            return entry.IsPresent ? wxString::Format(_("%u MB"), entry.SizeInMB) : wxString(_("N/A"));
        case 3:
            return entry.IsFormatted ? _("Yes") : _("No");
        case 4:
            return dateText(entry, entry.DateModified);
        case 5:
            return dateText(entry, entry.DateCreated);
        case 6:
            return ListedCardFile(entry);
        default:
            return wxEmptyString;
    }
}

wxListItemAttr* McdListView::OnGetItemAttr(long item) const
{
    // The attribute is a member because the view uses the returned pointer after this call has
    // ended. It is reset each time so that the colours of the row asked for before do not carry
    // over.
    m_ItemAttr = wxListItemAttr();
    if (!m_CardProvider || item < 0 || item >= m_CardProvider->GetLength())
        return nullptr;
    if (!m_CardProvider->GetMcd(int(item)).IsPresent)
        m_ItemAttr.SetTextColour(*wxLIGHT_GREY);
    if (m_TargetedItem == item)
        m_ItemAttr.SetBackgroundColour(wxColour(L"Wheat"));
    return &m_ItemAttr;
}

// --------------------------------------------------------------------------------------
//  McdDropTarget
// --------------------------------------------------------------------------------------

McdDropTarget::McdDropTarget(McdListView& view, McdListPanelBase& panel)
    : wxDropTarget(new McdDragData), m_view(view), m_panel(panel)
{
}

// The generic list of wxWidgets hands its drop target on to the inner window that holds the rows,
// so x and y already are in the coordinates its hit test expects. RowAtScreenPoint starts from a
// screen position and therefore has to go by the rectangles.
int McdDropTarget::RowAt(wxCoord x, wxCoord y) const
{
    int flags = 0;
    const long row = m_view.HitTest(wxPoint(x, y), flags);
    return row >= 0 && row < m_view.GetItemCount() ? int(row) : -1;
}

wxDragResult McdDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    // The highlight follows the pointer from row to row. Over the empty part of the list it goes
    // out, and the answer wxDragNone shows the user that nothing can be dropped there.
    const int row = RowAt(x, y);
    m_view.SetTargetedItem(row);
    return row < 0 ? wxDragNone : def;
}

void McdDropTarget::OnLeave()
{
    m_view.SetTargetedItem(-1);
}

bool McdDropTarget::OnDrop(wxCoord x, wxCoord y)
{
    // A false answer ends the drop here, without a call of OnData.
    return RowAt(x, y) >= 0;
}

wxDragResult McdDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
    // Cleared first, so that no return path leaves a row highlighted and none is while DropCard
    // asks its question.
    m_view.SetTargetedItem(-1);
    const int row = RowAt(x, y);
    // GetData fetches the dragged bytes into this target's data object; before that, GetRow does
    // not tell the dragged row. The cast below holds because the constructor gives the target a
    // McdDragData.
    if (row < 0 || !GetData())
        return wxDragNone;
    return m_panel.DropCard(static_cast<McdDragData*>(GetDataObject())->GetRow(), row, def);
}

// --------------------------------------------------------------------------------------
//  McdListPanelBase
// --------------------------------------------------------------------------------------

McdListPanelBase::McdListPanelBase(wxWindow* parent) : SelectorPanelBase(parent)
{
    m_FolderPicker =
        new DirPickerPanel(this, FolderIndex_MemoryCards, _("Select folder with PS2 memory cards"));
    m_listview = new McdListView(this);
    // The list takes ownership of the drop target and deletes it.
    m_listview->SetDropTarget(new McdDropTarget(*m_listview, *this));
    // Created here because RefreshMcds names it as the source of its event, but left out of the
    // sizer: the derived panel places it in its own row of buttons.
    m_btn_Refresh = new wxButton(this, wxID_REFRESH, _("Refresh list"), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, L"button");

    GetSizer()->Add(m_FolderPicker, wxSizerFlags().Expand().Border(wxALL, 4));
    GetSizer()->Add(m_listview, wxSizerFlags(1).Expand().Border(wxALL, 4));

    Bind(wxEVT_BUTTON, &McdListPanelBase::OnRefreshSelections, this, wxID_REFRESH);
    Bind(wxEVT_DROP_FILES, &McdListPanelBase::OnFilesDropped, this);
}

// The list is a child window, destroyed by the wxWidgets base class after this body has run. It is
// therefore still valid here, and would otherwise outlive its provider.
McdListPanelBase::~McdListPanelBase()
{
    // The view reads the items through this object while it paints.
    m_listview->SetMcdProvider(nullptr);
}

// Queues a click on the refresh button instead of scanning at once. The scan runs from the event
// loop, after the caller has returned, through OnRefreshSelections.
void McdListPanelBase::RefreshMcds() const
{
    wxCommandEvent refresh(wxEVT_BUTTON, wxID_REFRESH);
    refresh.SetEventObject(m_btn_Refresh);
    const_cast<McdListPanelBase*>(this)->GetEventHandler()->AddPendingEvent(refresh);
}

wxDirName McdListPanelBase::GetMcdPath() const
{
    return m_FolderPicker->GetPath();
}

// Takes the folder from the picker, even when it has not been applied yet, and only the bare file
// name from the settings. The slot is used as an index unchecked and must be 0 to 7.
wxFileName McdListPanelBase::CardFileOf(int slot) const
{
    return wxFileName(GetMcdPath().ToString(), appConfig->Mcd[slot].Filename.GetFullName());
}

void McdListPanelBase::OnRefreshSelections(wxCommandEvent& evt)
{
    evt.Skip();
    Rescan();
}

void McdListPanelBase::OnFilesDropped(wxDropFilesEvent& evt)
{
    if (evt.GetNumberOfFiles() != 1)
        return;
    const wxFileName dropped(evt.GetFiles()[0]);
    if (!dropped.GetFullName().empty())
        return;
    if (auto* picker = dynamic_cast<wxDirPickerCtrl*>(m_FolderPicker->FindWindow(L"dirpicker")))
    {
        // SetPath sends no event of its own, so the change event is made by hand and the handlers
        // run as if the user had picked the folder.
        picker->SetPath(dropped.GetPath());
        wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, picker, picker->GetId(), picker->GetPath());
        picker->GetEventHandler()->ProcessEvent(changed);
    }
}

// Called by the drop target with row numbers, which GetMcd turns into entries. Both rows are
// checked against the present length, since the dragged one comes from outside data.
wxDragResult McdListPanelBase::DropCard(int sourceRow, int destRow, wxDragResult result)
{
    const int rows = GetLength();
    if (sourceRow < 0 || destRow < 0 || sourceRow >= rows || destRow >= rows)
        return wxDragNone;
    {
        // The emulation stays suspended for the whole drop, including the time the overwrite
        // question is open. The block ends before the rescan, so the rows show the files as they
        // are after the resume.
        CoreSuspendScope closed;
        result = OnDropMcd(GetMcd(sourceRow), GetMcd(destRow), result);
        closed.AllowResume();
    }
    // After the resume, which may have re-created a card file.
    Rescan();
    return result;
}

// Copies or swaps file contents only. Each slot keeps its file name and its enabled flag: after a
// swap of slots 1 and 2 with the default names, Mcd001.ps2 holds what was in Mcd002.ps2 and the
// other way round.
wxDragResult McdListPanelBase::OnDropMcd(const McdListEntry& src, const McdListEntry& dest,
                                         wxDragResult result)
{
    // A card dropped on itself must stop here, or a copy would ask to overwrite the file with
    // itself. A negative slot has not been probed and cannot be used as an index.
    if (src.Slot == dest.Slot || src.Slot < 0 || dest.Slot < 0)
        return wxDragNone;

    const wxFileName srcfile = CardFileOf(src.Slot);
    const wxFileName destfile = CardFileOf(dest.Slot);
    wxLogNull quiet; // failures are reported below, not through the library's log dialogs

    if (result == wxDragCopy)
    {
        // Any file in the target slot is data the copy would destroy, formatted or not.
        if (dest.IsPresent || destfile.FileExists())
        {
            const wxString overwrite = wxString::Format(
                TranslateMessageKey(
                    L".Popup:Mcd:Overwrite",
                    L"This will copy the contents of the memory card in slot %u over the memory "
                    L"card in slot %u. All data on the target slot will be lost.  Are you sure?"),
                uint(src.Slot + 1), uint(dest.Slot + 1));
            if (!Popup::YesNo(_("Overwrite memory card?"),
                              overwrite + L"\n\n" + cardLine(src) + L"\n" + cardLine(dest)))
                return wxDragNone;
        }
        BusyCursorScope busy;
        // Overwriting is allowed because by now either the target did not exist or the user has
        // agreed.
        if (!wxCopyFile(srcfile.GetFullPath(), destfile.GetFullPath(), true))
        {
            Popup::Alert(
                wxString::Format(TranslateMessageKey(L".Error:Mcd:Copy Failed",
                                                     L"Error!  Could not copy the memory card into slot "
                                                     L"%u.  The destination file is in use."),
                                 uint(dest.Slot + 1)) +
                    L"\n\n" + cardLine(dest),
                _("Copy failed!"));
            return wxDragNone;
        }
    }
    else if (result == wxDragMove)
        swapCards(srcfile, destfile);
    return result;
}

// --------------------------------------------------------------------------------------
//  MemoryCardListPanel
// --------------------------------------------------------------------------------------

MemoryCardListPanel::MemoryCardListPanel(wxWindow* parent) : McdListPanelBase(parent)
{
    m_button_Create = new wxButton(this, wxID_ANY, _("Create"), wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, L"button");
    m_button_Mount = new wxButton(this, wxID_ANY, _("Mount"), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, L"button");

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_btn_Refresh, wxSizerFlags().Border(wxALL, 2));
    buttons->Add(m_button_Create, wxSizerFlags().Border(wxALL, 2));
    buttons->AddSpacer(2);
    buttons->Add(m_button_Mount, wxSizerFlags().Border(wxALL, 2));
    GetSizer()->Add(buttons, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, 4));

    // Each button shares its handler with a menu entry. Both act on the selected row, which is why
    // the context menu selects the row under the pointer before it opens.
    Bind(wxEVT_BUTTON, &MemoryCardListPanel::OnCreateOrDeleteCard, this, m_button_Create->GetId());
    Bind(wxEVT_BUTTON, &MemoryCardListPanel::OnMountCard, this, m_button_Mount->GetId());
    Bind(wxEVT_MENU, &MemoryCardListPanel::OnCreateOrDeleteCard, this, MenuId_CreateOrDelete);
    Bind(wxEVT_MENU, &MemoryCardListPanel::OnMountCard, this, MenuId_Mount);
    Bind(wxEVT_MENU, &MemoryCardListPanel::OnRelocateCard, this, MenuId_Relocate);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Rescan(); }, MenuId_RefreshList);
    // Deselection is watched as well, so that the buttons are greyed out when no row is selected.
    m_listview->Bind(wxEVT_LIST_ITEM_SELECTED, &MemoryCardListPanel::OnListSelectionChanged, this);
    m_listview->Bind(wxEVT_LIST_ITEM_DESELECTED, &MemoryCardListPanel::OnListSelectionChanged, this);
    m_listview->Bind(wxEVT_LIST_BEGIN_DRAG, &MemoryCardListPanel::OnListDrag, this);
    m_listview->Bind(wxEVT_CONTEXT_MENU, &MemoryCardListPanel::OnOpenContextMenu, this);

    IniReader reader(CurrentConfig());
    m_listview->LoadSaveColumns(reader);
    // No provider is attached yet, so SelectedEntry finds nothing and both buttons start out
    // disabled.
    UpdateUI();
}

// Two rows for the ports themselves and three more for each multitap: 2, 5 or 8 in all.
int MemoryCardListPanel::GetLength() const
{
    return 2 + (m_MultitapEnabled[0] ? 3 : 0) + (m_MultitapEnabled[1] ? 3 : 0);
}

// The rows show the slots in use in slot order, so with only port 1's multitap on its three
// further slots follow the two ports' own.
int MemoryCardListPanel::SlotOfRow(int row) const
{
    // With only port 1's multitap on there are five rows, and rows 2 to 4 become slots 5 to 7. A
    // row out of range is held to slot 0 or 7, so the result is always a valid index into m_Cards.
    if (row < 2)
        return row < 0 ? 0 : row;
    if (!m_MultitapEnabled[0])
        row += 3;
    return row < 8 ? row : 7;
}

const McdListEntry& MemoryCardListPanel::GetMcd(int row) const
{
    return m_Cards[SlotOfRow(row)];
}

McdListEntry& MemoryCardListPanel::GetMcd(int row)
{
    return m_Cards[SlotOfRow(row)];
}

// Changes only what the list shows; the setting itself is written by McdOptionsPanel::Apply. A
// negative id turns into a large port number in the caller's cast and is ignored.
void MemoryCardListPanel::SetMultitapEnabled(uint port, bool enabled)
{
    if (port > 1)
        return;
    m_MultitapEnabled[port] = enabled;
    DoRefresh();
}

void MemoryCardListPanel::DoRefresh()
{
    // Detaching the provider empties the view, and with it the selection the commands act on.
    const long selected = m_listview->GetFirstSelected();
    // The view stays detached while the entries change, so it cannot paint half-updated rows.
    m_listview->SetMcdProvider(nullptr);
    for (uint slot = 0; slot < 8; ++slot)
    {
        // Slots behind a multitap that is off have no row. They are not probed and keep what an
        // earlier probe found.
        if ((slot >= 2 && slot <= 4 && !m_MultitapEnabled[0]) || (slot >= 5 && !m_MultitapEnabled[1]))
            continue;
        ProbeCardFile(m_Cards[slot], CardFileOf(int(slot)));
        m_Cards[slot].Slot = int(slot);
    }
    // Attaching again sets the new row count, which has to happen before a row can be selected.
    // The old selection comes back only if the list still has that row.
    m_listview->SetMcdProvider(this);
    if (selected >= 0 && selected < GetLength())
        m_listview->Select(selected);
    UpdateUI();
}

void MemoryCardListPanel::Apply()
{
    {
        // The inner block ends the writer before the emulation is suspended.
        IniWriter writer(CurrentConfig());
        m_listview->LoadSaveColumns(writer);
    }
    // The memory card component reads these flags when it opens the cards on resume. They are
    // changed while it is suspended, so the resume already works with the new set.
    CoreSuspendScope closed;
    // A slot whose file is missing is saved as disabled, whatever its row's flag says. The flag in
    // the row is not changed by this.
    for (uint slot = 0; slot < 8; ++slot)
        appConfig->Mcd[slot].Enabled = m_Cards[slot].IsPresent && m_Cards[slot].IsEnabled;
    closed.AllowResume();
}

void MemoryCardListPanel::LoadFromSettings()
{
    // All eight flags are loaded, also those of slots that have no row at the moment, because
    // Apply writes all eight back.
    for (uint slot = 0; slot < 8; ++slot)
        m_Cards[slot].IsEnabled = appConfig->Mcd[slot].Enabled;

    const bool multitap[2] = {appConfig->EmuOptions.MultitapPort0_Enabled != 0,
                              appConfig->EmuOptions.MultitapPort1_Enabled != 0};
    // The files are probed again only when the set of rows changes; otherwise a repaint is enough.
    // DoRefresh updates the buttons itself, hence the early return.
    if (multitap[0] != m_MultitapEnabled[0] || multitap[1] != m_MultitapEnabled[1])
    {
        m_MultitapEnabled[0] = multitap[0];
        m_MultitapEnabled[1] = multitap[1];
        DoRefresh();
        return;
    }
    m_listview->Refresh();
    UpdateUI();
}

// The pointer leads into the panel's own m_Cards array, so it stays valid while a dialog is open
// or the rows are refreshed. Null means that no row is selected or no provider is attached.
McdListEntry* MemoryCardListPanel::SelectedEntry()
{
    const long row = m_listview->GetFirstSelected();
    if (!m_listview->HasMcdProvider() || row < 0 || row >= GetLength())
        return nullptr;
    return &GetMcd(int(row));
}

void MemoryCardListPanel::UpdateUI()
{
    const McdListEntry* card = SelectedEntry();
    // With nothing selected both buttons are disabled and keep their last labels. Enabling also
    // needs a file, while the create button works for a missing card too.
    m_button_Create->Enable(card != nullptr);
    m_button_Mount->Enable(card != nullptr && card->IsPresent);
    if (!card)
        return;

    // The label follows IsPresent, the same flag by which CreateOrDeleteSelected chooses what to
    // do.
    if (card->IsPresent)
    {
        m_button_Create->SetLabel(_("Delete"));
        m_button_Create->SetToolTip(_("Deletes the existing memory card from disk (all contents are lost)."));
    }
    else
    {
        m_button_Create->SetLabel(_("Create"));
        m_button_Create->SetToolTip(_("Creates a new memory card in the empty slot."));
    }
    if (card->IsEnabled)
    {
        m_button_Mount->SetLabel(_("Disable"));
        m_button_Mount->SetToolTip(
            _("Disables the selected memory card, so that it will not be seen by games or "
              "BIOS."));
    }
    else
    {
        m_button_Mount->SetLabel(_("Enable"));
        m_button_Mount->SetToolTip(_("Mounts the selected memory card, so that games can see it again."));
    }
}

void MemoryCardListPanel::CreateOrDeleteSelected()
{
    McdListEntry* card = SelectedEntry();
    if (!card || card->Slot < 0)
        return;

    {
        // Suspended before the probe, so that the emulation cannot create or change the file
        // between the check and the action.
        CoreSuspendScope closed;
        // The row may be behind the disk (the core re-creates a card file when it resumes): a
        // command meant for what the row showed is not carried out on something else.
        McdListEntry onDisk;
        ProbeCardFile(onDisk, CardFileOf(card->Slot));
        // Only the presence is compared. If the row says missing and the file exists, or the
        // reverse, nothing is done and the refresh at the end corrects the row.
        const bool rowCurrent = onDisk.IsPresent == card->IsPresent;
        if (rowCurrent && !card->IsPresent)
        {
            // The slot is enabled in the row only; the setting follows with Apply.
            Dialogs::NewCardDialog dialog(this, uint(card->Slot), GetMcdPath());
            if (dialog.ShowModal() == wxID_OK)
                card->IsEnabled = true;
        }
        else if (rowCurrent)
        {
            // The wording depends on the fresh probe, not on the row, so a card formatted since
            // the last refresh still gets the stronger warning.
            const wxString text =
                onDisk.IsFormatted
                    ? wxString::Format(
                          TranslateMessageKey(
                              L".Popup:Mcd:Delete",
                              L"You are about to delete the formatted memory card in slot %u. All data on "
                              L"this card will be lost!  Are you absolutely and quite positively sure?"),
                          uint(card->Slot + 1))
                    : wxString::Format(_("You are about to delete the memory card file in slot %u. It is not "
                                         "formatted, but the file will be gone.  Are you sure?"),
                                       uint(card->Slot + 1));
            if (Popup::YesNo(_("Delete memory card?"), text + L"\n\n" + cardLine(*card)))
            {
                wxLogNull quiet;
                // The outcome is not checked here: the refresh at the end probes the file again
                // and shows whether it is gone.
                wxRemoveFile(CardFileOf(card->Slot).GetFullPath());
            }
        }
        // On resume the component makes a blank 8 MB card for a slot that is enabled in the
        // settings and has no file. A card deleted just now can therefore be listed again,
        // unformatted.
        closed.AllowResume();
    }
    // After the resume, which may have re-created a card file.
    DoRefresh();
}

void MemoryCardListPanel::ToggleSelected()
{
    McdListEntry* card = SelectedEntry();
    if (!card)
        return;
    // Flips the flag in the row and touches neither the file nor the settings until Apply. The
    // context menu offers this for a missing card as well; its row goes on saying Missing.
    card->IsEnabled = !card->IsEnabled;
    m_listview->RefreshItem(m_listview->GetFirstSelected());
    UpdateUI();
}

void MemoryCardListPanel::OnCreateOrDeleteCard(wxCommandEvent& evt)
{
    evt.Skip();
    CreateOrDeleteSelected();
}

void MemoryCardListPanel::OnMountCard(wxCommandEvent& evt)
{
    evt.Skip();
    ToggleSelected();
}

void MemoryCardListPanel::OnRelocateCard(wxCommandEvent& evt)
{
    evt.Skip();
    const long row = m_listview->GetFirstSelected();
    if (row >= 0)
        m_listview->RefreshItem(row);
    UpdateUI();
}

void MemoryCardListPanel::OnListSelectionChanged(wxListEvent& evt)
{
    evt.Skip();
    UpdateUI();
}

void MemoryCardListPanel::OnListDrag(wxListEvent& evt)
{
    evt.Skip();
    // The row travels, not the slot; GetMcd translates it at the drop. DoDragDrop returns only
    // when the drag is over, so both objects can live on the stack. Its result is not needed,
    // because the drop target has done the work by then.
    McdDragData data(int(evt.GetIndex()));
    wxDropSource source(data, m_listview);
    source.DoDragDrop(wxDrag_AllowMove);
}

void MemoryCardListPanel::OnOpenContextMenu(wxContextMenuEvent& evt)
{
    // A menu asked for from the keyboard has no position: the row under the pointer all the same.
    const wxPoint at = evt.GetPosition() == wxDefaultPosition ? wxGetMousePosition() : evt.GetPosition();
    // No row under the pointer gives -1, and the menu then offers only the refresh.
    const long row = m_listview->RowAtScreenPoint(at);

    wxMenu menu;
    if (row >= 0 && row < GetLength())
    {
        // The commands act on the selected row: the one under the pointer becomes it.
        m_listview->Select(row);
        const McdListEntry& card = GetMcd(int(row));
        menu.Append(MenuId_CreateOrDelete, card.IsPresent ? _("Delete") : _("Create new..."));
        menu.Append(MenuId_Mount, card.IsEnabled ? _("Disable") : _("Enable"));
        menu.Append(MenuId_Relocate, _("Relocate file..."));
        menu.AppendSeparator();
    }
    menu.Append(MenuId_RefreshList, _("Refresh List"));
    PopupMenu(&menu);

    // The length is tested again because a command from the menu may have changed the list.
    if (row >= 0 && row < GetLength())
        m_listview->RefreshItem(row);
    UpdateUI();
}

// --------------------------------------------------------------------------------------
//  McdOptionsPanel
// --------------------------------------------------------------------------------------

McdOptionsPanel::McdOptionsPanel(wxWindow* parent) : ApplicableSettingsPanel(parent, wxVERTICAL)
{
    for (uint port = 0; port < 2; ++port)
    {
        m_check_Multitap[port] =
            new pxDescribedCheck(this, wxString::Format(_("Enable Multitap on Port %u"), port + 1));
        m_check_Multitap[port]->SetName(wxString::Format(L"CheckBox::Multitap%u", port));
        // The dialog tells the list about a click by these ids.
        m_check_Multitap[port]->SetId(int(port));
    }
    m_check_Ejection = new pxDescribedCheck(
        this, _("Auto-eject memory cards when loading savestates"),
        TranslateMessageKey(
            L".Panel:Mcd:EnableEjection",
            L"Avoids memory card corruption by forcing games to re-index card contents after "
            L"loading from savestates.  May not be compatible with all games (Guitar Hero)."));

    GetSizer()->Add(m_check_Multitap[0], wxSizerFlags().Expand());
    GetSizer()->Add(m_check_Multitap[1], wxSizerFlags().Expand());
    GetSizer()->AddSpacer(4);
    GetSizer()->Add(m_check_Ejection, wxSizerFlags().Expand());
}

// Writes the multitap flags that decide which slots the component opens. The list panel has
// followed the checkboxes since they were clicked and does not depend on this call for its rows.
void McdOptionsPanel::Apply()
{
    EmuCoreConfig& core = appConfig->EmuOptions;
    core.MultitapPort0_Enabled = m_check_Multitap[0]->GetValue();
    core.MultitapPort1_Enabled = m_check_Multitap[1]->GetValue();
    core.McdEnableEjection = m_check_Ejection->GetValue();
}

// The list panel reads the same two multitap settings in its own LoadFromSettings, so the rows and
// the checkboxes agree once both panels have loaded.
void McdOptionsPanel::LoadFromSettings()
{
    const EmuCoreConfig& core = appConfig->EmuOptions;
    m_check_Multitap[0]->SetValue(core.MultitapPort0_Enabled);
    m_check_Multitap[1]->SetValue(core.MultitapPort1_Enabled);
    m_check_Ejection->SetValue(core.McdEnableEjection);
}
