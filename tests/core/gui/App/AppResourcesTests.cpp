/*
 * Checks the embedded pictures, the lookup of theme files that may replace them, and the icon list
 * and logo the app builds from both. The fixture borrows the app's settings record or makes one,
 * restores its values afterwards and empties the resource cache, as pictures kept there would
 * carry one test's theme into the next. For the same reason a test writes its theme files and sets
 * DeskTheme before it first asks the app for a picture. Theme pictures are solid red, so colour or
 * size tells which source was used.
 */
#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "App/App.h"
#include "App/AppConfig.h"
#include "App/AppResources.h"
#include "core/gui/GuiTestHarness.h"

using namespace GuiTest;
using EmbeddedPictures::ConfigIcon;

namespace
{
// Each test gets its own theme name, so the theme folders under the shared "themes" folder never
// meet; the cache is emptied before and after.
class AppResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only a record made here is deleted in TearDown. One that was already there stays and
        // just gets its saved values back.
        m_ownConfig = appConfig == nullptr;
        if (m_ownConfig)
            appConfig = new AppConfig;
        m_saved = *appConfig;
        app().Resources.reset();
        m_theme = wxString::Format(L"theme%d", counter()++);
    }
    void TearDown() override
    {
        app().Resources.reset();
        *appConfig = m_saved;
        if (m_ownConfig)
        {
            delete appConfig;
            appConfig = nullptr;
        }
    }

    wxDirName ThemeFolder()
    {
        // Asking for the folder also creates it, with any missing parents; wxPATH_MKDIR_FULL makes
        // an existing folder no error, so repeated calls are fine.
        const wxDirName folder = Path::CombineFolders(GetThemesFolder(), wxDirName(m_theme));
        wxFileName::Mkdir(folder.ToString(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        return folder;
    }
    // A solid picture in the given form.
    void WritePicture(const wxString& name, const wxString& ext, wxBitmapType type, const wxColour& colour,
                      int size = 40)
    {
        // The default side of 40 differs from the 380x180 logo, so size alone tells a theme logo
        // from the embedded one.
        wxImage image(size, size);
        image.SetRGB(wxRect(0, 0, size, size), colour.Red(), colour.Green(), colour.Blue());
        // The type decides the bytes and ext only the file name, so callers must pass a matching
        // pair. A failed ASSERT leaves just this helper, not the calling test.
        ASSERT_TRUE(image.SaveFile(wxFileName(ThemeFolder().ToString(), name, ext).GetFullPath(), type));
    }
    // Writes a file that is found by name but cannot be decoded as a picture.
    void WriteJunk(const wxString& name, const wxString& ext)
    {
        wxFFile file(wxFileName(ThemeFolder().ToString(), name, ext).GetFullPath(), L"wb");
        ASSERT_TRUE(file.IsOpened());
        file.Write(wxString(L"not a picture"));
    }

    static int& counter()
    {
        static int n = 0;
        return n;
    }

    bool m_ownConfig = false;
    AppConfig m_saved;
    wxString m_theme;
};

// Each channel may be off by up to 7, because JPEG does not give back exact values: for a red of
// 250, anything from 243 to 255 passes.
bool near(const wxImage& image, int x, int y, const wxColour& colour)
{
    return std::abs(image.GetRed(x, y) - colour.Red()) < 8 &&
           std::abs(image.GetGreen(x, y) - colour.Green()) < 8 &&
           std::abs(image.GetBlue(x, y) - colour.Blue()) < 8;
}

const wxColour themeRed(250, 10, 10);

// The lambda that fills this captures nothing, so the list has to live outside the test body.
std::vector<wxString> consoleLines;
} // namespace

TEST_F(AppResourcesTest, EmbeddedPicturesDecodeAtTheirSizes)
{
    struct Case
    {
        EmbeddedImage& image;
        int size;
    };
    const Case cases[] = {{EmbeddedPictures::AppIcon32(), 32},
                          {EmbeddedPictures::AppIcon64(), 64},
                          {EmbeddedPictures::AppIcon16(), 16}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.image.Get().GetSize(), wxSize(c.size, c.size));
        EXPECT_TRUE(c.image.Get().HasAlpha());
    }
    EXPECT_EQ(EmbeddedPictures::BackgroundLogo().Get().GetSize(), wxSize(380, 180));

    // The 106-pixel speed-hacks icon is resampled to the list size; Scale leaves the stored one alone.
    EmbeddedImage speedhacks = EmbeddedPictures::MakeConfigIcon(ConfigIcon::Speedhacks, 32);
    EXPECT_EQ(speedhacks.Get().GetSize(), wxSize(32, 32));
    EXPECT_EQ(speedhacks.Scale(8, 8).GetSize(), wxSize(8, 8));
    EXPECT_EQ(speedhacks.Get().GetSize(), wxSize(32, 32));
    // Rescale, unlike Scale, changes the stored picture, as the next check shows. That is harmless
    // to other tests because speedhacks is a separate object.
    EXPECT_EQ(speedhacks.Rescale(20, 20).GetSize(), wxSize(20, 20));
    EXPECT_EQ(speedhacks.Get().GetSize(), wxSize(20, 20));
}

TEST_F(AppResourcesTest, IconBundleHoldsThreeSizesInOrder)
{
    const wxIconBundle& bundle = app().GetIconBundle();
    ASSERT_EQ(bundle.GetIconCount(), 3u);
    const int sizes[] = {32, 64, 16};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(bundle.GetIconByIndex(i).GetWidth(), sizes[i]) << i;
    // A second call must return the same object, not build another bundle.
    EXPECT_EQ(&app().GetIconBundle(), &bundle);
}

TEST_F(AppResourcesTest, ThemeFilesFallThroughToTheNextFormAndTheEmbeddedPicture)
{
    EmbeddedImage& embedded = EmbeddedPictures::BackgroundLogo();
    wxImage image;

    // A missing folder is an empty one.
    LoadImageAny(image, true, ThemeFolder(), L"BackgroundLogo", embedded);
    EXPECT_EQ(image.GetSize(), wxSize(380, 180));

    // Both files exist but do not decode, and neither failure may end the search. They stay in
    // place for the next step, where the lookup has to pass them to reach the bmp.
    WriteJunk(L"BackgroundLogo", L"png");
    WriteJunk(L"BackgroundLogo", L"jpg");
    LoadImageAny(image, true, ThemeFolder(), L"BackgroundLogo", embedded);
    EXPECT_EQ(image.GetSize(), wxSize(380, 180));

    WritePicture(L"BackgroundLogo", L"bmp", wxBITMAP_TYPE_BMP, themeRed);
    LoadImageAny(image, true, ThemeFolder(), L"BackgroundLogo", embedded);
    EXPECT_EQ(image.GetSize(), wxSize(40, 40));
    EXPECT_TRUE(near(image, 5, 5, themeRed));

    // Without the theme nothing is probed.
    LoadImageAny(image, false, ThemeFolder(), L"BackgroundLogo", embedded);
    EXPECT_EQ(image.GetSize(), wxSize(380, 180));

    // The result is a copy: changing it leaves the embedded picture whole.
    image.Rescale(4, 4);
    EXPECT_EQ(embedded.Get().GetSize(), wxSize(380, 180));
}

TEST_F(AppResourcesTest, ThemeReplacesOnlyThePicturesItHolds)
{
    WritePicture(L"ConfigIcon_Cpu", L"jpg", wxBITMAP_TYPE_JPEG, themeRed);
    appConfig->DeskTheme = m_theme;

    wxImageList& list = app().GetConfigImageList();
    ASSERT_EQ(list.GetImageCount(), 7);
    EXPECT_EQ(list.GetSize(), wxSize(32, 32));
    const AppResources& cache = app().GetResourceCache();
    // Added in the order paths, plug-ins, game fixes, speed hacks, memory card, video, CPU.
    const std::pair<ConfigIcon, int> ids[] = {{ConfigIcon::Paths, 0},      {ConfigIcon::Plugins, 1},
                                              {ConfigIcon::Gamefixes, 2},  {ConfigIcon::Speedhacks, 3},
                                              {ConfigIcon::MemoryCard, 4}, {ConfigIcon::Video, 5},
                                              {ConfigIcon::Cpu, 6}};
    for (const auto& [icon, index] : ids)
    {
        // ImageId is indexed by the enum value and holds the position in the list, so the two
        // numbers need not agree.
        EXPECT_EQ(cache.ImageId[static_cast<size_t>(icon)], index);
        const wxImage shown = list.GetBitmap(index).ConvertToImage();
        EXPECT_EQ(shown.GetSize(), wxSize(32, 32));
        // Comparing two bools checks both directions: the CPU icon must be red and the other six
        // must not be.
        EXPECT_EQ(near(shown, 16, 16, themeRed), icon == ConfigIcon::Cpu) << index;
    }

    // A zip of the theme is not read: the logo says so and still comes from the folder or the
    // embedded set.
    wxFFile(wxFileName(GetThemesFolder().ToString(), m_theme, L"zip").GetFullPath(), L"wb")
        .Write(wxString(L"PK"));
    // Only WriteLn is replaced, in a copy of the current writer, and the saved one returns right
    // after the logo is loaded, so the captured lines come from that load alone.
    const ConsoleWriter saved = Console;
    ConsoleWriter writer = Console;
    writer.WriteLn = [](const wxString& text) { consoleLines.push_back(text); };
    consoleLines.clear();
    SetActiveConsoleWriter(writer);
    const wxSize logoSize = app().GetLogoBitmap().GetSize();
    SetActiveConsoleWriter(saved);
    // The theme folder holds just the CPU icon, so the logo ends up as the embedded one.
    EXPECT_EQ(logoSize, wxSize(380, 180));
    EXPECT_EQ(consoleLines,
              std::vector<wxString>{
                  L"Loading themes from zipfile is not supported yet.\nFalling back on default theme."});
}

TEST_F(AppResourcesTest, DefaultThemeProbesNoFileAndOtherSizesFitTheList)
{
    // Replaces the numbered name from SetUp, so that valid red pictures land in the default
    // theme's own folder and would show up if it were read.
    m_theme = L"default";
    WritePicture(L"BackgroundLogo", L"png", wxBITMAP_TYPE_PNG, themeRed);
    WritePicture(L"ConfigIcon_Paths", L"png", wxBITMAP_TYPE_PNG, themeRed);
    appConfig->DeskTheme = L"default";
    appConfig->Listbook_ImageSize = 48;

    EXPECT_EQ(app().GetLogoBitmap().GetSize(), wxSize(380, 180));
    wxImageList& list = app().GetConfigImageList();
    ASSERT_EQ(list.GetImageCount(), 7);
    // The picture in the list stays 32 pixels wide and high although Listbook_ImageSize asks for
    // 48.
    EXPECT_EQ(list.GetBitmap(0).GetSize(), wxSize(32, 32));
    EXPECT_FALSE(near(list.GetBitmap(0).ConvertToImage(), 16, 16, themeRed));
}
