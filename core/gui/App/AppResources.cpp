/*
 * Supplies the application's icons, logo and settings page pictures, building each one on first
 * request and keeping it for later calls. The TavroApp getters reach one AppResources holder
 * through GetResourceCache, build what is still null in it and hand out references into it. The
 * logo and the page icons go through LoadImageAny, which picks a theme file or the embedded
 * picture. A picture already built stays as it is when DeskTheme changes, until its pointer is
 * reset.
 */
#include "AppResources.h"

#include <wx/filename.h>

#include "App.h"
#include "AppConfig.h"
#include "GameIndexDatabase.h"
#include "Utilities/Console.h"

// Defined here because the header only forward-declares GameIndexDatabase, and unique_ptr needs
// the complete type to delete it.
AppResources::AppResources() = default;

AppResources::~AppResources()
{
    GameDB.reset();
    Bitmap_Logo.reset();
    IconBundle.reset();
    ConfigImages.reset();
}

wxImage& LoadImageAny(wxImage& dest, bool useTheme, const wxDirName& themeFolder, const wxString& base,
                      EmbeddedImage& onFail)
{
    if (useTheme)
    {
        EnsureImageHandlers();
        for (const wxChar* ext : {L"png", L"jpg", L"bmp"})
        {
            wxFileName file(themeFolder.ToString(), base, ext);
            // A file that fails to load falls through to the next form without a word.
            wxLogNull quiet;
            // wxBITMAP_TYPE_ANY goes by the file's content, so a JPEG saved under a .png name
            // still loads.
            if (file.FileExists() && dest.LoadFile(file.GetFullPath(), wxBITMAP_TYPE_ANY))
                return dest;
        }
    }
    // wxImage data is reference-counted; Copy gives dest pixels of its own.
    dest = onFail.Get().Copy();
    return dest;
}

namespace
{
// The theme is used when "DeskTheme" is anything but "default" (exact case).
bool useTheme()
{
    return appConfig != nullptr && appConfig->DeskTheme != L"default";
}

wxDirName themeFolder()
{
    return Path::CombineFolders(GetThemesFolder(),
                                wxDirName(appConfig != nullptr ? appConfig->DeskTheme : L""));
}

int listbookImageSize()
{
    return appConfig != nullptr ? static_cast<int>(appConfig->Listbook_ImageSize) : 32;
}
} // namespace

AppResources& TavroApp::GetResourceCache()
{
    // Two threads making the first request together must end up with the same holder.
    Threading::ScopedLock lock(ResourcesMutex);
    if (!Resources)
        Resources = std::make_unique<AppResources>();
    return *Resources;
}

const wxIconBundle& TavroApp::GetIconBundle()
{
    std::unique_ptr<wxIconBundle>& bundle = GetResourceCache().IconBundle;
    if (!bundle)
    {
        bundle = std::make_unique<wxIconBundle>();
        bundle->AddIcon(EmbeddedPictures::AppIcon32().GetIcon());
        bundle->AddIcon(EmbeddedPictures::AppIcon64().GetIcon());
        bundle->AddIcon(EmbeddedPictures::AppIcon16().GetIcon());
    }
    return *bundle;
}

const wxBitmap& TavroApp::GetLogoBitmap()
{
    std::unique_ptr<wxBitmap>& logo = GetResourceCache().Bitmap_Logo;
    if (!logo)
    {
        const bool themed = useTheme();
        // This only reports: the folder with the theme's name is still tried below, then the
        // embedded logo. A true themed implies that appConfig is not null.
        if (themed && wxFileName(GetThemesFolder().ToString(), appConfig->DeskTheme, L"zip").FileExists())
            Console.WriteError(
                L"Loading themes from zipfile is not supported yet.\nFalling back on default theme.");
        wxImage image;
        LoadImageAny(image, themed, themeFolder(), L"BackgroundLogo", EmbeddedPictures::BackgroundLogo());
        logo = std::make_unique<wxBitmap>(image);
    }
    return *logo;
}

wxImageList& TavroApp::GetConfigImageList()
{
    AppResources& cache = GetResourceCache();
    if (!cache.ConfigImages)
    {
        using EmbeddedPictures::ConfigIcon;
        constexpr int listSize = 32;
        cache.ConfigImages = std::make_unique<wxImageList>(listSize, listSize, true, 1);
        const bool themed = useTheme();
        const wxDirName folder = themeFolder();
        for (ConfigIcon icon :
             {ConfigIcon::Paths, ConfigIcon::Plugins, ConfigIcon::Gamefixes, ConfigIcon::Speedhacks,
              ConfigIcon::MemoryCard, ConfigIcon::Video, ConfigIcon::Cpu})
        {
            EmbeddedImage embedded = EmbeddedPictures::MakeConfigIcon(icon, listbookImageSize());
            wxImage image;
            LoadImageAny(image, themed, folder, EmbeddedPictures::ConfigIconName(icon), embedded);
            // The list takes pictures of its own size only.
            if (image.GetWidth() != listSize || image.GetHeight() != listSize)
                image.Rescale(listSize, listSize, wxIMAGE_QUALITY_HIGH);
            // Slots go by the enum value and hold what Add returned, so a lookup does not depend
            // on the order of insertion.
            cache.ImageId[static_cast<size_t>(icon)] = cache.ConfigImages->Add(wxBitmap(image));
        }
    }
    return *cache.ConfigImages;
}
