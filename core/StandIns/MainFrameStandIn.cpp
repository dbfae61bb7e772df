// STAND-IN for the main window (G8, issue 60): a window with the System menu's Exit only, so the
// program can be left from its menu. That unit defines these names in its own files and deletes
// this one.
#include <wx/menu.h>

#include "gui/App.h"
#include "gui/MainFrame.h"

MainFrame::MainFrame(wxWindow* parent, const wxString& title)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxSize(400, 120))
{
    auto* system = new wxMenu;
    system->Append(wxID_EXIT, L"E&xit");
    auto* bar = new wxMenuBar;
    bar->Append(system, L"&System");
    SetMenuBar(bar);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnCloseWindow, this);
    Bind(wxEVT_MENU, &MainFrame::Menu_Exit_Click, this, wxID_EXIT);
}

MainFrame::~MainFrame() = default;

void MainFrame::UpdateCdvdSourceSelection() {}

void MainFrame::OnCloseWindow(wxCloseEvent& evt)
{
    if (TavroApp* app = tavroApp())
        app->CallAfter([app] { app->BeginShutdown(); });
    evt.Skip();
}

void MainFrame::Menu_Exit_Click(wxCommandEvent&)
{
    Close();
}
