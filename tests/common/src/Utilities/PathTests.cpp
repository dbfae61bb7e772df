/*
 * Exercises joining and normalising paths, splitting names, querying file sizes and creating
 * folders, with real files kept in a temporary folder per test. The fixture records the working
 * directory before each test and restores it afterwards, so a test may move into the temporary
 * folder to check how relative names resolve. Tests that only take names apart touch no files and
 * run without the fixture.
 */
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/utils.h>

#include "Utilities/Path.h"
#include "WxTestSupport.h"

namespace
{
class PathTest : public ::testing::Test
{
protected:
    WxAssertsFail m_asserts;
    TempFolder m_temp;
    wxString m_savedCwd;

    // A failed assertion here makes the framework skip the test body, so no test works in a folder
    // that could not be created.
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.IsOk());
        m_savedCwd = wxGetCwd();
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time m_temp goes away.
    void TearDown() override { wxSetWorkingDirectory(m_savedCwd); }
};

struct CombineCase
{
    const wchar_t* folder;
    const wchar_t* file;
    const wchar_t* expected;
};

TEST_F(PathTest, CombineResolvesRelativeNamesAgainstTheFolder)
{
    // Must be set before the loop: the fourth case expands $(TAVRO_TEST_SUB) to "sub" and so
    // expects /base/dir/sub/x.ini.
    wxSetEnv(L"TAVRO_TEST_SUB", L"sub");
    const CombineCase cases[] = {
        {L"/base/dir", L"file.txt", L"/base/dir/file.txt"},
        {L"/base/dir", L"../other/file.txt", L"/base/other/file.txt"},
        {L"/base/dir", L"./a/./b.bin", L"/base/dir/a/b.bin"},
        {L"/base/dir", L"$(TAVRO_TEST_SUB)/x.ini", L"/base/dir/sub/x.ini"},
        {L"/base/dir", L"/abs/../kept.txt", L"/abs/../kept.txt"}, // absolute: returned unchanged
    };
    for (const CombineCase& c : cases)
    {
        // The string, folder and file-name overloads must agree, so each case goes through all
        // three.
        EXPECT_EQ(Path::Combine(wxString(c.folder), wxString(c.file)), c.expected) << c.file;
        EXPECT_EQ(Path::Combine(wxDirName(c.folder), c.file), c.expected) << c.file;
        EXPECT_EQ(Path::Combine(wxDirName(c.folder), wxFileName(c.file)).GetFullPath(), c.expected) << c.file;
    }
    wxUnsetEnv(L"TAVRO_TEST_SUB");
}

TEST_F(PathTest, CombineFoldersAndNormalize)
{
    EXPECT_EQ(Path::CombineFolders(wxDirName(L"/base/dir"), wxDirName(L"../up/./x")).ToString(),
              L"/base/up/x");
    // An absolute second folder replaces the first one instead of being appended to it.
    EXPECT_EQ(Path::CombineFolders(wxDirName(L"/base"), wxDirName(L"/abs/y")).ToString(), L"/abs/y");

    ASSERT_TRUE(wxSetWorkingDirectory(m_temp.Path()));
    // Read back from the system because the working directory is reported with symbolic links
    // resolved and may differ from m_temp.Path().
    const wxString cwd = wxGetCwd();
    EXPECT_EQ(Path::Normalize(wxString(L"a/../b/File.TXT")), cwd + L"/b/File.TXT"); // case kept
    // The "." is dropped and "y/.." cancels out, which leaves only x below the working directory.
    EXPECT_EQ(Path::Normalize(wxDirName(L"x/./y/..")).ToString(), cwd + L"/x");
    // A "~user" that names no user is kept as written instead of vanishing into a relative path.
    EXPECT_EQ(Path::Normalize(wxString(L"~nosuchuser-tavro/x/../bios")), L"~nosuchuser-tavro/bios");
    EXPECT_EQ(Path::Normalize(wxDirName(L"~nosuchuser-tavro/bios")).ToString(), L"~nosuchuser-tavro/bios");

    wxString home;
    ASSERT_TRUE(wxGetEnv(L"HOME", &home));
    EXPECT_EQ(Path::MakeAbsolute(L"~/conf/../tavro.ini"), wxFileName(home + L"/tavro.ini").GetFullPath());
    EXPECT_EQ(Path::Normalize(wxString(L"~/conf/../tavro.ini")), wxFileName(home + L"/tavro.ini").GetFullPath());
    EXPECT_EQ(Path::MakeAbsolute(L"rel.ini"), cwd + L"/rel.ini");
}

TEST(PathNames, ExtensionAndNameHelpers)
{
    EXPECT_EQ(Path::ReplaceExtension(L"/a/b/game.iso", L"bin"), L"/a/b/game.bin");
    // An empty extension removes the dot as well.
    EXPECT_EQ(Path::ReplaceExtension(L"/a/b/game.iso", L""), L"/a/b/game");
    EXPECT_EQ(Path::ReplaceExtension(L"/a/b/noext", L"p2s"), L"/a/b/noext.p2s");
    EXPECT_EQ(Path::GetFilename(L"/a/b/archive.tar.gz"), L"archive.tar.gz");
    // Only the last extension is cut, so ".tar" stays.
    EXPECT_EQ(Path::GetFilenameWithoutExt(L"/a/b/archive.tar.gz"), L"archive.tar");
    EXPECT_EQ(Path::GetFilenameWithoutExt(L"plain"), L"plain");
}

TEST_F(PathTest, GetFileSizeIsMinusOneForMissingFiles)
{
    ASSERT_TRUE(writeTextFile(m_temp / L"five.bin", "12345"));
    EXPECT_EQ(Path::GetFileSize(m_temp / L"five.bin"), 5);
    EXPECT_EQ(Path::GetFileSize(m_temp / L"missing.bin"), -1);
    EXPECT_EQ(Path::GetFileSize(m_temp.Path()), -1) << "a folder is not a file";
}

TEST_F(PathTest, MkdirCreatesEveryMissingLevel)
{
    const wxDirName deep(m_temp / L"one/two");
    EXPECT_TRUE(deep.Mkdir());
    EXPECT_TRUE(wxDirExists(m_temp / L"one"));
    EXPECT_TRUE(deep.Exists());
    EXPECT_TRUE(deep.Mkdir()) << "an existing folder is a success";

    // Below a plain file nothing can be created.
    ASSERT_TRUE(writeTextFile(m_temp / L"file", "x"));
    EXPECT_FALSE(wxDirName(m_temp / L"file/sub/dir").Mkdir());
}

TEST_F(PathTest, MkdirOfRelativeFoldersStopsAtTheWorkingFolder)
{
    ASSERT_TRUE(wxSetWorkingDirectory(m_temp.Path()));
    EXPECT_TRUE(wxDirName(L"rel/a/b").Mkdir());
    EXPECT_TRUE(wxDirExists(m_temp / L"rel/a/b"));
    EXPECT_TRUE(wxDirName(L"").Mkdir()) << "the working folder itself exists";
    // "rel" exists from the first Mkdir above, and "rel/.." leads back to the working folder, so
    // the new folder lands beside it.
    EXPECT_TRUE(wxDirName(L"rel/../rel2").Mkdir());
    EXPECT_TRUE(wxDirExists(m_temp / L"rel2"));
}

TEST(DirName, ToStringHasNoTrailingSeparator)
{
    EXPECT_EQ(wxDirName(L"/a/b/").ToString(), L"/a/b");
    EXPECT_EQ(wxDirName(wxFileName(L"/a/b/c.txt")).ToString(), L"/a/b");
    // The root is the exception: cutting its separator would leave an empty path.
    EXPECT_EQ(wxDirName(L"/").ToString(), L"/");
}
} // namespace
