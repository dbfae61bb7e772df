#pragma once

// The application's pictures: the icon bundle, the background logo and the settings dialogs' page
// icons, each made once on first request. A theme folder may replace the logo and the page icons.

#include <memory>
#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/imaglist.h>

#include "Widgets/EmbeddedImage.h"
#include "Utilities/Path.h"

class GameIndexDatabase;

class AppResources
{
public:
    // One per configuration icon in EmbeddedPictures::ConfigIcon order; -1 until the image list
    // is built, then the icon's index in it.
    int ImageId[static_cast<size_t>(EmbeddedPictures::ConfigIcon::Count)] = {-1, -1, -1, -1, -1, -1, -1};

    std::unique_ptr<wxImageList> ConfigImages;
    std::unique_ptr<wxIconBundle> IconBundle;
    std::unique_ptr<wxBitmap> Bitmap_Logo;
    // Filled by the game database loader.
    std::unique_ptr<GameIndexDatabase> GameDB;

    AppResources();
    virtual ~AppResources();
};

// Loads the named picture from the theme folder (png, then jpg, then bmp) when the theme is used,
// else, or when none of them loads, copies the embedded picture. Returns dest.
wxImage& LoadImageAny(wxImage& dest, bool useTheme, const wxDirName& themeFolder, const wxString& base,
                      EmbeddedImage& onFail);
