/*
 * Checks how file failures are reported and how files are replaced on the host. The first test
 * feeds errno values through a table and compares the type, stream name and diagnostic of the
 * exception raised. The second writes the same file twice, then tries a folder that does not
 * exist.
 */
#include <cerrno>
#include <typeinfo>

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include "Utilities/Exceptions.h"
#include "App/WindowsServices.h"

namespace
{
TEST(WindowsServices, FileErrorsBecomeTheMatchingStreamException)
{
    struct Case
    {
        int error;
        const std::type_info& type;
        const wchar_t* diagnostic; // null: the class's default
    };
    const Case cases[] = {
        {ENOENT, typeid(Exception::FileNotFound), nullptr},
        {ENOTDIR, typeid(Exception::FileNotFound), nullptr},
        {EMFILE, typeid(Exception::CannotCreateStream), L"Too many open files"},
        {EACCES, typeid(Exception::AccessDenied), nullptr},
        {EBADF, typeid(Exception::BadStream), L"Stream object or handle is invalid"},
        {EBUSY, typeid(Exception::AccessDenied), L"Sharing violation"},
        {EIO, typeid(Exception::BadStream), L"General file/stream error [errno: 5]"},
    };
    for (const Case& c : cases)
    {
        // Set right before the call, which is given only the file name; a library call in between
        // could overwrite errno.
        errno = c.error;
        try
        {
            RaiseWin32FileError(L"card.ps2");
        }
        catch (const Exception::BadStream& ex)
        {
            // The catch is by base reference, so typeid yields the thrown class: ENOENT must
            // arrive as FileNotFound, not merely as some BadStream.
            EXPECT_EQ(typeid(ex), c.type) << c.error;
            EXPECT_EQ(ex.StreamName, L"card.ps2") << c.error;
            if (c.diagnostic)
            {
                EXPECT_TRUE(ex.DiagMsg().StartsWith(c.diagnostic)) << c.error << ": " << ex.DiagMsg();
            }
        }
    }
}

TEST(WindowsServices, ReplacingAFileLeavesNoTemporaryAndFailsOnAMissingFolder)
{
    const wxString path = wxGetCwd() + L"/replace.txt";
    wxString error;
    ASSERT_TRUE(replaceFileContents(path, "one", 3, error)) << error;
    ASSERT_TRUE(replaceFileContents(path, "two!", 4, error)) << error;
    // Four bytes show replacement: appending would have left 3 + 4 = 7.
    EXPECT_EQ(wxFileName::GetSize(path), 4u);
    EXPECT_FALSE(wxFileExists(path + L".tmp"));
    EXPECT_FALSE(replaceFileContents(wxGetCwd() + L"/no/such/folder/x.ini", "x", 1, error));
    // The message names the .tmp path, so the failure arises at the temporary beside the target.
    EXPECT_NE(error.Find(L"no/such/folder/x.ini.tmp"), wxNOT_FOUND) << error;

    // Compression is only a setting here: nothing happens to the file.
    NTFS_CompressFile(path, true);
    NTFS_CompressFile(wxGetCwd() + L"/missing", true);
    EXPECT_EQ(wxFileName::GetSize(path), 4u);
}
} // namespace
