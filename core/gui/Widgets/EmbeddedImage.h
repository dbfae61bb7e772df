#pragma once

// Pictures carried inside the program as PNG data, decoded on first use.

#include <cstddef>
#include <wx/icon.h>
#include <wx/image.h>

class EmbeddedImage
{
public:
    // The PNG bytes; the resample size (-1, -1 keeps the picture's own size) applies on decoding.
    EmbeddedImage(const unsigned char* png, size_t length, wxSize resample = wxSize(-1, -1));
    virtual ~EmbeddedImage() = default;

    // The decoded picture, resampled to the size given at construction.
    virtual const wxImage& Get();
    // Rescales the stored picture in place and returns a copy.
    virtual wxImage Rescale(int width, int height);
    // A scaled copy; the stored picture stays as it is.
    virtual wxImage Scale(int width, int height);

    wxIcon GetIcon();

protected:
    const unsigned char* m_png;
    size_t m_length;
    wxImage m_image;
    wxSize m_resample;
};

// PNG, JPEG and BMP: the forms embedded and theme pictures come in.
void EnsureImageHandlers();

// The built-in pictures (PNG bytes, made once). Configuration icons are decoded at the given
// size.
namespace EmbeddedPictures
{
EmbeddedImage& AppIcon32();
EmbeddedImage& AppIcon64();
EmbeddedImage& AppIcon16();
EmbeddedImage& BackgroundLogo();
// The settings dialogs' screenshot button, 24 x 18.
EmbeddedImage& ScreenshotIcon();

enum class ConfigIcon
{
    Paths,
    Plugins,
    Speedhacks,
    Gamefixes,
    MemoryCard,
    Video,
    Cpu,
    Count
};
// The name a theme file of the icon carries ("ConfigIcon_Paths"...).
const wxChar* ConfigIconName(ConfigIcon icon);
// A fresh embedded image of the icon, decoded at resample x resample.
EmbeddedImage MakeConfigIcon(ConfigIcon icon, int resample);
} // namespace EmbeddedPictures
