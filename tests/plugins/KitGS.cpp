// The kit's GS: keeps every GIF packet ("GSgifTransfer<n> <qwc>" with the quadwords) and vsync
// ("GSvsync <field>") it is given. The bare build has GSgifTransfer1 in place of GSgifTransfer and
// finds a packet's length from its GIF tags.
//
// Opened with a window (the X11 display and window pair the program hands its plug-ins), it fills
// that window with kitGsColour, at the open and at every vsync, and records "GSdraw <window>".
#define KIT_PREFIX GS
#define KIT_KIND "GS"
#define KIT_TYPE 0x01
#ifndef KIT_IFACE
#define KIT_IFACE 6
#endif
#define KIT_STATE_SIZE 64
#include "KitPlugin.h"

#include <cstdarg>

#include <X11/Xlib.h>

namespace
{
// What the GS was opened with; it is read again at each vsync, so a window made anew is found.
const GsWindowHandle* openedWindow = nullptr;

// Draws on a connection of its own: the program's one belongs to its GUI thread.
void drawColour()
{
    if (!openedWindow || !openedWindow->display || !openedWindow->window)
        return;
    Display* own = XOpenDisplay(XDisplayString(static_cast<Display*>(openedWindow->display)));
    if (!own)
        return;
    const Window window = openedWindow->window;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(own, window, &attributes))
    {
        GC gc = XCreateGC(own, window, 0, nullptr);
        XSetForeground(own, gc, kitGsColour);
        XFillRectangle(own, window, gc, 0, 0, unsigned(attributes.width), unsigned(attributes.height));
        XFreeGC(own, gc);
        XSync(own, False);
        kitRecordf("GSdraw 0x%lx", window);
    }
    XCloseDisplay(own);
}

s32 openWith(void* display, const char* name)
{
    const s32 result = kitOpenResult(name);
    openedWindow = result == 0 ? static_cast<const GsWindowHandle*>(display) : nullptr;
    drawColour();
    return result;
}
} // namespace

KIT_EXPORT s32 TAVRO_CALLBACK GSopen(void* display, const char* title, int flags)
{
    kitRecordf("GSopen %p %s %d", display, title, flags);
    return openWith(display, "GSopen");
}

#ifdef KIT_GSOPEN2
KIT_EXPORT s32 TAVRO_CALLBACK GSopen2(void* display, u32 flags)
{
    kitRecordf("GSopen2 %p %u", display, flags);
    return openWith(display, "GSopen2");
}
KIT_CHECK(GSopen2, _GSopen2);
#endif

KIT_EXPORT void TAVRO_CALLBACK GSvsync(int field)
{
    kitRecordf("GSvsync %d", field);
    drawColour();
}

static void recordTransfer(const char* name, const u32* data, u32 qwc)
{
    char text[48];
    std::snprintf(text, sizeof(text), "%s %u", name, qwc);
    kitRecord(text, data, size_t(qwc) * 16);
}

KIT_EXPORT void TAVRO_CALLBACK GSgifTransfer2(const u32* data, u32 qwc)
{
    recordTransfer("GSgifTransfer2", data, qwc);
}

KIT_EXPORT void TAVRO_CALLBACK GSgifTransfer3(const u32* data, u32 qwc)
{
    recordTransfer("GSgifTransfer3", data, qwc);
}

// Fills quadword i with the 64-bit values 2i and 2i + 1.
KIT_EXPORT void TAVRO_CALLBACK GSreadFIFO2(u64* data, int qwc)
{
    kitRecordf("GSreadFIFO2 %d", qwc);
    for (int i = 0; i < qwc * 2; ++i)
        data[i] = u64(i);
}

KIT_EXPORT void TAVRO_CALLBACK GSsetBaseMem(void* regs)
{
    kitRecordf("GSsetBaseMem %p", regs);
}

KIT_EXPORT void TAVRO_CALLBACK GSwriteCSR(u32 value)
{
    kitRecordf("GSwriteCSR 0x%x", value);
}

KIT_CHECK(GSopen, _GSopen);
KIT_CHECK(GSvsync, _GSvsync);
KIT_CHECK(GSgifTransfer2, _GSgifTransfer);
KIT_CHECK(GSgifTransfer3, _GSgifTransfer);
KIT_CHECK(GSreadFIFO2, _GSreadFIFO2);
KIT_CHECK(GSsetBaseMem, _GSsetBaseMem);
KIT_CHECK(GSwriteCSR, _GSwriteCSR);

#ifdef KIT_BARE
// The packet's length: GIF tags until the one with EOP. PACKED loops hold NREG quadwords, REGLIST
// loops NREG doublewords (the whole list rounded up to quadwords), IMAGE loops one quadword.
KIT_EXPORT void TAVRO_CALLBACK GSgifTransfer1(u32* data, u32 addr)
{
    const u32* start = data + addr / 4;
    u32 qwc = 0;
    for (bool eop = false; !eop;)
    {
        const u32* tag = start + qwc * 4;
        const u32 nloop = tag[0] & 0x7FFF;
        eop = (tag[0] >> 15) & 1;
        const u32 flg = (tag[1] >> 26) & 3;
        const u32 nreg = (tag[1] >> 28) ? (tag[1] >> 28) : 16;
        qwc += 1 + (flg == 0 ? nloop * nreg : flg == 1 ? (nloop * nreg + 1) / 2 : nloop);
    }
    recordTransfer("GSgifTransfer1", start, qwc);
}
KIT_CHECK(GSgifTransfer1, _GSgifTransfer1);
#else
KIT_EXPORT void TAVRO_CALLBACK GSgifTransfer(const u32* data, u32 qwc)
{
    recordTransfer("GSgifTransfer", data, qwc);
}

KIT_EXPORT void TAVRO_CALLBACK GSmakeSnapshot(const char* path)
{
    kitRecordf("GSmakeSnapshot %s", path);
}

KIT_EXPORT void TAVRO_CALLBACK GSirqCallback(PluginIrqCallback callback)
{
    kitRecordf("GSirqCallback %p", reinterpret_cast<void*>(callback));
}

KIT_EXPORT void GSprintf(int timeout, const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    kitRecordf("GSprintf %d %s", timeout, text);
}

KIT_EXPORT void TAVRO_CALLBACK GSsetGameCRC(int crc, int options)
{
    kitRecordf("GSsetGameCRC 0x%08x %d", unsigned(crc), options);
}

KIT_EXPORT void TAVRO_CALLBACK GSsetFrameSkip(int flag)
{
    kitRecordf("GSsetFrameSkip %d", flag);
}

KIT_EXPORT void TAVRO_CALLBACK GSsetVsync(int flag)
{
    kitRecordf("GSsetVsync %d", flag);
}

KIT_EXPORT void TAVRO_CALLBACK GSsetExclusive(int flag)
{
    kitRecordf("GSsetExclusive %d", flag);
}

KIT_EXPORT void TAVRO_CALLBACK GSchangeSaveState(int state, const char* filename)
{
    kitRecordf("GSchangeSaveState %d %s", state, filename);
}

KIT_EXPORT void TAVRO_CALLBACK GSgetTitleInfo(char* dest)
{
    kitRecordf("GSgetTitleInfo");
    std::strcpy(dest, "Kit GS");
}

KIT_EXPORT void TAVRO_CALLBACK GSreset()
{
    kitRecordf("GSreset");
}

KIT_EXPORT int TAVRO_CALLBACK GSsetupRecording(int start, void* data)
{
    kitRecordf("GSsetupRecording %d %p", start, data);
    return 1;
}

KIT_EXPORT void TAVRO_CALLBACK GSmakeSnapshot2(const char* path, int* done, int flags)
{
    kitRecordf("GSmakeSnapshot2 %s %d", path, flags);
    *done = 1;
}

KIT_EXPORT void TAVRO_CALLBACK GSgifSoftReset(u32 pathMask)
{
    kitRecordf("GSgifSoftReset %u", pathMask);
}

KIT_EXPORT void TAVRO_CALLBACK GSreadFIFO(u64* data)
{
    kitRecordf("GSreadFIFO");
    data[0] = 0;
    data[1] = 1;
}

KIT_CHECK(GSgifTransfer, _GSgifTransfer);
KIT_CHECK(GSmakeSnapshot, _GSmakeSnapshot);
KIT_CHECK(GSirqCallback, _GSirqCallback);
KIT_CHECK(GSprintf, _GSprintf);
KIT_CHECK(GSsetGameCRC, _GSsetGameCRC);
KIT_CHECK(GSsetFrameSkip, _GSsetFlag);
KIT_CHECK(GSsetVsync, _GSsetFlag);
KIT_CHECK(GSsetExclusive, _GSsetFlag);
KIT_CHECK(GSchangeSaveState, _GSchangeSaveState);
KIT_CHECK(GSgetTitleInfo, _GSgetTitleInfo);
KIT_CHECK(GSreset, _GSreset);
KIT_CHECK(GSsetupRecording, _PS2EsetupRecording);
KIT_CHECK(GSmakeSnapshot2, _GSmakeSnapshot2);
KIT_CHECK(GSgifSoftReset, _GSgifSoftReset);
KIT_CHECK(GSreadFIFO, _GSreadFIFO);
#endif
