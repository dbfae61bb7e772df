// Savestate files of a machine that has run guest code: saved to every slot's file, each file is
// real gzip holding the header and the state buffer, and loads back to the same machine; cut
// files are refused by the state's own checks.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "MachineBootFixture.h"
#include "SaveData/SavestateFile.h"

namespace
{
std::vector<u8> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The state buffer of a file as a load reads it.
void readStateFile(const wxString& file, SafeArray<u8>& buffer)
{
    Threading::ScopedLock lock(SavestateFileMutex);
    SavestateGzipReader reader(file);
    CheckSavestateHeader(reader);
    ReadSavestateBody(reader, buffer);
}
} // namespace

TEST_F(MachineBootTest, EachSlotFileIsGzipOfTheHeaderAndStateAndLoadsBackToTheSameMachine)
{
    ASSERT_TRUE(thread.RunToField(3, waitFor));
    SafeArray<u8> state;
    {
        SavestateSaver saver(state);
        saver.FreezeAll();
    }
    const std::vector<u8> saved = freezeMachine();

    for (int slot = 0; slot < 10; ++slot)
    {
        const wxString file = temp / wxString::Format(L"%08X.%03d", 0xABCD1234u, slot);
        WriteSavestateFile(file, state);
        EXPECT_FALSE(wxFileExists(file + L".tmp"));
        const std::string path(file.mb_str());
        EXPECT_EQ(std::system(("gzip -t '" + path + "'").c_str()), 0) << path;
        if (slot == 0)
        {
            const std::string plain = path + ".plain";
            ASSERT_EQ(std::system(("gzip -dc '" + path + "' > '" + plain + "'").c_str()), 0);
            const std::vector<u8> content = fileBytes(plain);
            ASSERT_EQ(content.size(), 20u + state.GetLength());
            EXPECT_EQ(std::memcmp(content.data(), "TAVRO Savestate\0\x00\x00\x4C\x8B", 20), 0);
            EXPECT_EQ(std::memcmp(content.data() + 20, state.GetPtr(), state.GetLength()), 0);
        }
    }

    ASSERT_TRUE(thread.RunToField(Fields, waitFor));
    ASSERT_NE(freezeMachine(), saved) << "the machine ran on";
    for (int slot = 0; slot < 10; ++slot)
    {
        SafeArray<u8> buffer;
        readStateFile(temp / wxString::Format(L"%08X.%03d", 0xABCD1234u, slot), buffer);
        thread.LoadStateFromBuffer(buffer);
        EXPECT_EQ(freezeMachine(), saved) << "slot " << slot;
    }
}

TEST_F(MachineBootTest, ACutSavestateFileFailsInTheStateLoaderNeverPastItsBuffer)
{
    ASSERT_TRUE(thread.RunToField(2, waitFor));
    SafeArray<u8> state;
    {
        SavestateSaver saver(state);
        saver.FreezeAll();
    }
    const wxString whole = temp / L"whole.000";
    WriteSavestateFile(whole, state);
    const std::vector<u8> gz = fileBytes(std::string(whole.mb_str()));

    // Cut inside the header, early in main memory, inside the register sections and near the end.
    for (const size_t keep : {size_t(30), gz.size() / 50, gz.size() / 2, gz.size() - 200})
    {
        const wxString cut = temp / wxString::Format(L"cut.%zu", keep);
        std::ofstream(std::string(cut.mb_str()), std::ios::binary)
            .write(reinterpret_cast<const char*>(gz.data()), std::streamsize(keep));
        SafeArray<u8> buffer;
        try
        {
            readStateFile(cut, buffer);
            thread.LoadStateFromBuffer(buffer);
            ADD_FAILURE() << "a file cut to " << keep << " bytes loaded";
        }
        catch (Exception::BaseException& ex)
        {
            // EndOfStream in the header, else the state's own refusal.
            EXPECT_NE(dynamic_cast<Exception::BadStream*>(&ex), nullptr) << keep;
        }
    }
}
