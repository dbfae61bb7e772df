#pragma once

// The memory card manager over a card folder of each test's own, with the settings file in the
// working folder and the emulation thread on the machine tests' fake back end (stopped unless a
// test starts it). Card-making dialogs are answered by CardDialogAnswers, everything else by the
// harness's recorder.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/fileconf.h>
#include <wx/ffile.h>
#include <wx/modalhook.h>

#include "App/AppConfig.h"
#include "App/AppCoreThread.h"
#include "Dialogs/AppDialogs.h"
#include "Widgets/ChoiceControls.h"
#include "core/gui/GuiTestHarness.h"
#include "SaveData/MemoryCardFile.h"
#include "SaveData/MemoryCardListPanel.h"
#include "SaveData/NewCardDialog.h"
#include "core/System/CoreThreadTestSupport.h"

namespace McdManagerTest
{
constexpr u64 StandardCardBytes = 8650752;

inline std::string signedCard(const char* marker)
{
    std::string bytes(StandardCardBytes, '\xFF');
    const std::string head = std::string("Sony PS2 Memory Card Format ") + marker;
    bytes.replace(0, head.size(), head);
    return bytes;
}

// Card files written by the test: plain bytes, a card whose data begins with the format
// signature and a marker, or anything shorter.
inline void writeFile(const wxString& path, const std::string& bytes)
{
    wxFFile file(path, L"wb");
    ASSERT_TRUE(file.IsOpened()) << path.utf8_str();
    ASSERT_EQ(file.Write(bytes.data(), bytes.size()), bytes.size());
}

// Answers each "Create new memory card" dialog as the user would: picks the size, sets the
// compression box and presses "Create" (or Cancel when the size is 0).
class CardDialogAnswers : public wxModalDialogHook
{
public:
    struct Answer
    {
        uint sizeInMB;
        bool compress = true;
    };
    std::vector<Answer> answers;
    std::vector<wxString> paths; // the path each dialog showed

    CardDialogAnswers(std::initializer_list<Answer> given) : answers(given) { Register(); }
    CardDialogAnswers(const CardDialogAnswers&) = delete;
    CardDialogAnswers& operator=(const CardDialogAnswers&) = delete;
    ~CardDialogAnswers() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* card = dynamic_cast<Dialogs::NewCardDialog*>(dialog);
        if (!card)
            return wxID_NONE; // the recorder's
        paths.push_back(card->GetCardPath());
        if (paths.size() > answers.size())
        {
            ADD_FAILURE() << "unexpected new-card dialog";
            return wxID_CANCEL;
        }
        const Answer& answer = answers[paths.size() - 1];
        if (answer.sizeInMB == 0)
            return wxID_CANCEL;
        for (size_t item = 0; item < 4; ++item)
            if (Dialogs::NewCardDialog::SizesInMB[item] == answer.sizeInMB)
                card->GetSizeChoice().GetButton(item)->SetValue(true);
        card->GetCompressCheck().SetValue(answer.compress);
        return card->CreateCard() ? wxID_OK : wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// The application's emulation thread on the fake back end.
class ManagerCoreThread : public AppCoreThread
{
public:
    ManagerCoreThread() { CoreThreadTest::FakeBackEnd::thread = this; }
    ~ManagerCoreThread() override { SysCoreThread::Cancel(true); }

protected:
    void DoCpuReset() override {}
};

class McdManagerFixture : public CoreThreadTest::CoreThreadFixture
{
protected:
    wxString folder;
    ManagerCoreThread thread;

    void SetUp() override
    {
        CoreThreadFixture::SetUp();
        static int counter = 0;
        ++counter;
        folder = wxGetCwd() + wxString::Format(L"/memcards-%d", counter);
        wxMkdir(folder);
        m_iniPath = wxGetCwd() + wxString::Format(L"/manager-%d.ini", counter);
        m_savedConfig = appConfig;
        appConfig = freshConfig();
        m_oldIni = wxConfigBase::Set(new wxFileConfig(wxEmptyString, wxEmptyString, m_iniPath, wxEmptyString,
                                                      wxCONFIG_USE_LOCAL_FILE));
        m_savedThread = coreThread;
        coreThread = &thread;
        if (!GuiTest::app().SysExecutorThread.IsRunning())
            GuiTest::app().SysExecutorThread.Start();
    }
    void TearDown() override
    {
        if (m_dialog)
            m_dialog->Destroy();
        m_dialog = nullptr;
        settle();
        thread.Cancel();
        settle();
        coreThread = m_savedThread;
        delete wxConfigBase::Set(m_oldIni);
        delete appConfig;
        appConfig = m_savedConfig;
        CoreThreadFixture::TearDown();
    }

    // Settings with the test's card folder (not the default one), every slot disabled under its
    // default name, both multitaps off.
    AppConfig* freshConfig() const
    {
        auto* config = new AppConfig;
        config->Folders.Set(FolderIndex_MemoryCards, folder, false);
        for (AppConfig::McdSlotOptions& slot : config->Mcd)
            slot.Enabled = false;
        config->EmuOptions.MultitapPort0_Enabled = false;
        config->EmuOptions.MultitapPort1_Enabled = false;
        return config;
    }

    static void settle()
    {
        GuiTest::app().ProcessPendingEvents();
        for (int i = 0; i < 3; ++i)
            GuiTest::pumpOnce();
    }

    // The manager as the main menu opens it, its deferred loads done.
    Dialogs::McdConfigDialog& openManager()
    {
        m_dialog = new Dialogs::McdConfigDialog(nullptr);
        m_dialog->Show();
        settle();
        return *m_dialog;
    }
    void closeManager()
    {
        m_dialog->Destroy();
        m_dialog = nullptr;
        settle();
    }
    MemoryCardListPanel& list() { return m_dialog->GetListPanel(); }

    wxString cardPath(uint slot) const { return folder + L"/" + FileMcd_GetDefaultName(slot); }
    // The card file's bytes; empty when it is missing.
    std::string cardBytes(uint slot) const { return GuiTest::readFileBytes(cardPath(slot)); }

    wxString cell(int row, int column) { return list().GetListView().OnGetItemText(row, column); }
    int rows() { return list().GetListView().GetItemCount(); }

    void selectRow(int row)
    {
        list().GetListView().Select(row);
        settle();
    }
    static void click(wxWindow& button)
    {
        wxCommandEvent evt(wxEVT_BUTTON, button.GetId());
        evt.SetEventObject(&button);
        button.GetEventHandler()->ProcessEvent(evt);
    }
    void clickDialog(int id) { click(*m_dialog->FindWindow(id)); }
    // A click on a described check box, as the user makes it.
    static void tick(pxDescribedCheck& check, bool value)
    {
        check.SetValue(value);
        wxCommandEvent evt(wxEVT_CHECKBOX, check.GetCheckBox().GetId());
        evt.SetEventObject(&check.GetCheckBox());
        evt.SetInt(value);
        check.GetCheckBox().GetEventHandler()->ProcessEvent(evt);
    }

    // The settings as the next start reads them: written to the file, then read into a fresh
    // record.
    std::unique_ptr<AppConfig> restart()
    {
        SaveAppSettings();
        wxConfigBase::Get(false)->Flush();
        delete wxConfigBase::Set(new wxFileConfig(wxEmptyString, wxEmptyString, m_iniPath, wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
        std::unique_ptr<AppConfig> reread(new AppConfig);
        IniReader reader(wxConfigBase::Get(false));
        reread->LoadSave(reader);
        return reread;
    }

    Dialogs::McdConfigDialog* m_dialog = nullptr;

private:
    wxString m_iniPath;
    AppConfig* m_savedConfig = nullptr;
    wxConfigBase* m_oldIni = nullptr;
    SysCoreThread* m_savedThread = nullptr;
};
} // namespace McdManagerTest
