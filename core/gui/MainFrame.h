#pragma once

// The main window: the menus through which the user boots, suspends and configures the machine.
// Closing it ends the program.

#include <wx/frame.h>

class MainFrame : public wxFrame
{
public:
    MainFrame(wxWindow* parent, const wxString& title);
    ~MainFrame() override;

    // The disc-source menu follows the settings' current source and ISO.
    void UpdateCdvdSourceSelection();

protected:
    void OnCloseWindow(wxCloseEvent& evt);
    void Menu_Exit_Click(wxCommandEvent& evt);
};
