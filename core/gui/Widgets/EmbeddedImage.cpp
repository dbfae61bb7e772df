/*
 * Decodes PNG bytes held in memory into images on first use, and supplies the program's own icons
 * and logo in that form. The pictures are computed pixel by pixel, encoded to PNG and kept in
 * function-local statics, and an EmbeddedImage then refers to those bytes and caches what it
 * decodes. The fixed pictures are shared objects returned by reference, while configuration icons
 * are handed out as new objects over shared bytes.
 */
#include "EmbeddedImage.h"

#include <cmath>
#include <iterator>
#include <vector>
#include <wx/bitmap.h>
#include <wx/mstream.h>

EmbeddedImage::EmbeddedImage(const unsigned char* png, size_t length, wxSize resample)
    : m_png(png), m_length(length), m_resample(resample)
{
}

const wxImage& EmbeddedImage::Get()
{
    // A failed decode leaves the image invalid, so the next call tries again; the bytes must
    // therefore stay valid as long as the object is used.
    if (m_image.IsOk())
        return m_image;
    EnsureImageHandlers();
    wxMemoryInputStream stream(m_png, m_length);
    m_image.LoadFile(stream, wxBITMAP_TYPE_PNG, 0);
    // A -1 in either dimension means the picture keeps its own size. A 256-pixel icon with a
    // resample size of 48 x 48 is scaled once here and cached at 48 x 48.
    if (m_image.IsOk() && m_resample.x != -1 && m_resample.y != -1 && m_image.GetSize() != m_resample)
        m_image = m_image.Scale(m_resample.x, m_resample.y, wxIMAGE_QUALITY_HIGH);
    return m_image;
}

wxImage EmbeddedImage::Rescale(int width, int height)
{
    // Get must run first so that there is an image to change. The cached image itself is resized,
    // so later calls of Get return the new size and repeated calls lose detail.
    Get();
    m_image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
    return m_image;
}

wxImage EmbeddedImage::Scale(int width, int height)
{
    // Unlike Rescale, this leaves the cached image as it is.
    return Get().Scale(width, height, wxIMAGE_QUALITY_HIGH);
}

wxIcon EmbeddedImage::GetIcon()
{
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(Get()));
    return icon;
}

void EnsureImageHandlers()
{
    // The lookup makes repeated calls harmless, and wxImage takes ownership of the handlers it is
    // given.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP))
        wxImage::AddHandler(new wxBMPHandler);
}

namespace EmbeddedPictures
{
namespace
{
// The pictures are drawn here and kept as PNG bytes, so that they take the same decoding path as
// any carried picture: a disc of the given colour on a transparent square (icons), or a gradient
// with a band (the logo).
std::vector<unsigned char> encodePng(const wxImage& image)
{
    EnsureImageHandlers();
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::vector<unsigned char> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

std::vector<unsigned char> drawIcon(int size, unsigned char r, unsigned char g, unsigned char b)
{
    wxImage image(size, size);
    image.InitAlpha();
    // Pixel centres run from 0 to size - 1, so for size 32 the centre is 15.5 and the radius 16.
    // The corner pixel has d of about 1.37 and becomes transparent.
    const double centre = (size - 1) / 2.0;
    const double radius = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const double d = std::hypot(x - centre, y - centre) / radius;
            // Darkens towards the rim, down to 0.6 at d = 1. Even in the corners d stays below
            // 1.42, so the factor is positive and the casts stay in range.
            const double shade = 1.0 - 0.4 * d;
            image.SetRGB(x, y, static_cast<unsigned char>(r * shade), static_cast<unsigned char>(g * shade),
                         static_cast<unsigned char>(b * shade));
            image.SetAlpha(x, y, d <= 1.0 ? 255 : 0);
        }
    return encodePng(image);
}

std::vector<unsigned char> drawLogo()
{
    wxImage image(380, 180);
    image.InitAlpha();
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 380; ++x)
        {
            const bool band = y >= 80 && y < 100;
            // Outside the 20-row band, green runs from 32 to 121 and blue from 96 to 185 (179 / 2
            // is 89), so neither overflows a byte.
            image.SetRGB(x, y, band ? 230 : 16, band ? 230 : static_cast<unsigned char>(32 + y / 2),
                         band ? 240 : static_cast<unsigned char>(96 + y / 2));
            image.SetAlpha(x, y, 255);
        }
    return encodePng(image);
}

// A 24 x 18 camera: a dark body with a round lens.
std::vector<unsigned char> drawScreenshotIcon()
{
    wxImage image(24, 18);
    image.InitAlpha();
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x)
        {
            // Above row 3 only columns 8 to 15 are opaque, which gives the raised part on top. The
            // lens covers rows 6 to 14 and so lies wholly inside the body.
            const bool body = y >= 3 || (x >= 8 && x < 16);
            const bool lens = std::hypot(x - 11.5, y - 10.0) <= 4.5;
            const unsigned char shade = lens ? 200 : 60;
            image.SetRGB(x, y, shade, shade, static_cast<unsigned char>(lens ? 230 : 70));
            image.SetAlpha(x, y, body ? 255 : 0);
        }
    return encodePng(image);
}

// Never destroyed: a wxImage must not be freed after the library has shut down.
EmbeddedImage& keep(const std::vector<unsigned char>& bytes)
{
    // The image refers to the vector's storage without owning it, so callers pass a static vector
    // and never change it.
    return *new EmbeddedImage(bytes.data(), bytes.size());
}

struct ConfigIconPicture
{
    const wxChar* name;
    // The side length as drawn, before any resampling.
    int size;
    unsigned char r, g, b;
};

// In ConfigIcon order.
const ConfigIconPicture configIcons[] = {
    {L"ConfigIcon_Paths", 128, 220, 180, 60},       {L"ConfigIcon_Plugins", 128, 80, 160, 220},
    {L"ConfigIcon_Speedhacks", 106, 230, 90, 50},   {L"ConfigIcon_Gamefixes", 128, 90, 200, 110},
    {L"ConfigIcon_MemoryCard", 128, 170, 170, 180}, {L"ConfigIcon_Video", 256, 60, 90, 220},
    {L"ConfigIcon_Cpu", 256, 140, 80, 200},
};
// ConfigIcon values index this table directly. The assertion catches a wrong number of rows but
// not a wrong order.
static_assert(std::size(configIcons) == static_cast<size_t>(ConfigIcon::Count));

// Each picture is made once and lives for the run, like carried data.
template <int Size>
EmbeddedImage& appIcon()
{
    // Each Size has its own pair of statics, and the bytes must be initialized before the image
    // that points to them.
    static const std::vector<unsigned char> bytes = drawIcon(Size, 40, 120, 200);
    static EmbeddedImage& image = keep(bytes);
    return image;
}
} // namespace

EmbeddedImage& AppIcon32()
{
    return appIcon<32>();
}

EmbeddedImage& AppIcon64()
{
    return appIcon<64>();
}

EmbeddedImage& AppIcon16()
{
    return appIcon<16>();
}

EmbeddedImage& BackgroundLogo()
{
    static const std::vector<unsigned char> bytes = drawLogo();
    static EmbeddedImage& image = keep(bytes);
    return image;
}

EmbeddedImage& ScreenshotIcon()
{
    static const std::vector<unsigned char> bytes = drawScreenshotIcon();
    static EmbeddedImage& image = keep(bytes);
    return image;
}

const wxChar* ConfigIconName(ConfigIcon icon)
{
    // There is no range check: icon must be below ConfigIcon::Count.
    return configIcons[static_cast<size_t>(icon)].name;
}

EmbeddedImage MakeConfigIcon(ConfigIcon icon, int resample)
{
    // The first call for any icon draws and encodes all of them; later calls only look them up.
    static const std::vector<std::vector<unsigned char>> bytes = []
    {
        std::vector<std::vector<unsigned char>> all;
        for (const ConfigIconPicture& p : configIcons)
            all.push_back(drawIcon(p.size, p.r, p.g, p.b));
        return all;
    }();
    const std::vector<unsigned char>& png = bytes[static_cast<size_t>(icon)];
    // Every call returns an object with a decode cache of its own, so different resample sizes do
    // not affect each other.
    return EmbeddedImage(png.data(), png.size(), wxSize(resample, resample));
}
} // namespace EmbeddedPictures
