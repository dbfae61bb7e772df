// The kit's CDVD: serves the 2048-byte sectors of the image file it is opened with. A read in any
// mode puts the sector's 2048 bytes at the start of the read buffer. Track 0's TD gives the
// sector count; there is one data track.
#define KIT_PREFIX CDVD
#define KIT_KIND "CDVD"
#define KIT_TYPE 0x08
#ifndef KIT_IFACE
#define KIT_IFACE 5
#endif
// Must be no less than the length of KIT_KIND, since KitState copies that text over the start of
// its bytes. Byte 4, the first after the text, starts as 4 * 7 + 8 = 36.
#define KIT_STATE_SIZE 24
#define KIT_OWN_CLOSE
#include "KitPlugin.h"

struct CdvdTrackNumbers
{
    u8 strack;
    u8 etrack;
};

struct CdvdTrackDescriptor
{
    u32 lsn;
    u8 type;
};

namespace
{
FILE* image = nullptr;
u32 sectorCount = 0;
u8 readBuffer[2352];
// True only while readBuffer holds a sector that CDVDreadTrack read in full; a failed read or a
// close clears it, and both buffer getters then refuse.
bool bufferValid = false;

bool readImageSector(u32 lsn, u8* dest)
{
    // With no image open sectorCount is 0, so every lsn fails. The cast comes before the
    // multiplication because a 32-bit product would wrap to 0 at lsn 2097152 (2097152 * 2048 =
    // 2^32).
    if (!image || lsn >= sectorCount || fseeko(image, off_t(lsn) * 2048, SEEK_SET) != 0)
        return false;
    // A short read counts as failure, though dest may by then hold part of the sector.
    return std::fread(dest, 1, 2048, image) == 2048;
}
} // namespace

KIT_EXPORT s32 TAVRO_CALLBACK CDVDopen(const char* fileName)
{
    kitRecordf("CDVDopen %s", fileName ? fileName : "(null)");
    // A null name skips the image but still gives the usual open result; sector reads then fail
    // and the disk type is 0.
    if (fileName)
    {
        image = std::fopen(fileName, "rb");
        if (!image)
            return -1;
        fseeko(image, 0, SEEK_END);
        // The division drops a partial last sector: a 5000-byte file gives 2, so lsn 0 and 1 can
        // be read.
        sectorCount = u32(ftello(image) / 2048);
    }
    // An override acts after the image is opened, so a result forced to fail still leaves image
    // set until CDVDclose.
    return kitOpenResult("CDVDopen");
}

KIT_EXPORT void TAVRO_CALLBACK CDVDclose()
{
    kitRecordf("CDVDclose");
    // fclose must not be given null, and a close can come without an image.
    if (image)
        std::fclose(image);
    image = nullptr;
    sectorCount = 0;
    bufferValid = false;
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDreadTrack(u32 lsn, int mode)
{
    kitRecordf("CDVDreadTrack %u %d", lsn, mode);
    // Clearing first keeps the previous sector from showing through after a failure, and leaves
    // the bytes past 2048 zero.
    std::memset(readBuffer, 0, sizeof(readBuffer));
    bufferValid = readImageSector(lsn, readBuffer);
    return bufferValid ? 0 : -1;
}

KIT_EXPORT u8* TAVRO_CALLBACK CDVDgetBuffer()
{
    kitRecordf("CDVDgetBuffer");
    // The caller gets the static buffer itself, so the next CDVDreadTrack changes what it points
    // to.
    return bufferValid ? readBuffer : nullptr;
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDreadSubQ(u32 lsn, CdvdSubQ*)
{
    kitRecordf("CDVDreadSubQ %u", lsn);
    return -1;
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDgetTN(CdvdTrackNumbers* tn)
{
    kitRecordf("CDVDgetTN");
    tn->strack = 1;
    tn->etrack = 1;
    return 0;
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDgetTD(u8 track, CdvdTrackDescriptor* td)
{
    kitRecordf("CDVDgetTD %u", track);
    // Any track but 0, track 1 included, is given as starting at sector 0.
    td->lsn = track == 0 ? sectorCount : 0;
    td->type = 0x14;
    return 0;
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDgetTOC(void* toc)
{
    kitRecordf("CDVDgetTOC");
    // The caller's buffer must have room for 2064 bytes.
    std::memset(toc, 0, 2064);
    return 0;
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDgetDiskType()
{
    kitRecordf("CDVDgetDiskType");
    return image ? 0x14 : 0;
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDgetTrayStatus()
{
    kitRecordf("CDVDgetTrayStatus");
    return 0;
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDctrlTrayOpen()
{
    kitRecordf("CDVDctrlTrayOpen");
    return 0;
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDctrlTrayClose()
{
    kitRecordf("CDVDctrlTrayClose");
    return 0;
}

KIT_CHECK(CDVDopen, decltype(CdvdSourceApi::open));
// CDVDclose is checked twice because one export serves as both closes, so the two types must be
// identical.
KIT_CHECK(CDVDclose, _PS2EPluginClose);
KIT_CHECK(CDVDclose, decltype(CdvdSourceApi::close));
KIT_CHECK(CDVDreadTrack, decltype(CdvdSourceApi::readTrack));
KIT_CHECK(CDVDgetBuffer, decltype(CdvdSourceApi::getBuffer));
KIT_CHECK(CDVDreadSubQ, decltype(CdvdSourceApi::readSubQ));
KIT_CHECK(CDVDgetTN, decltype(CdvdSourceApi::getTN));
KIT_CHECK(CDVDgetTD, decltype(CdvdSourceApi::getTD));
KIT_CHECK(CDVDgetTOC, decltype(CdvdSourceApi::getTOC));
KIT_CHECK(CDVDgetDiskType, decltype(CdvdSourceApi::getDiskType));
KIT_CHECK(CDVDgetTrayStatus, decltype(CdvdSourceApi::getTrayStatus));
KIT_CHECK(CDVDctrlTrayOpen, decltype(CdvdSourceApi::ctrlTrayOpen));
KIT_CHECK(CDVDctrlTrayClose, decltype(CdvdSourceApi::ctrlTrayClose));

#ifndef KIT_BARE
KIT_EXPORT void TAVRO_CALLBACK CDVDnewDiskCB(PluginIrqCallback callback)
{
    kitRecordf("CDVDnewDiskCB %p", reinterpret_cast<void*>(callback));
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDreadSector(u8* buffer, u32 lsn, int mode)
{
    kitRecordf("CDVDreadSector %u %d", lsn, mode);
    // Reads straight into the caller's 2048 bytes, leaving readBuffer and bufferValid as the last
    // CDVDreadTrack set them.
    return readImageSector(lsn, buffer) ? 0 : -1;
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDgetBuffer2(u8* buffer)
{
    kitRecordf("CDVDgetBuffer2");
    if (!bufferValid)
        return -1;
    std::memcpy(buffer, readBuffer, 2048);
    return 0;
}

KIT_EXPORT s32 TAVRO_CALLBACK CDVDgetDualInfo(s32* dualType, u32* layer1Start)
{
    kitRecordf("CDVDgetDualInfo");
    *dualType = 0;
    *layer1Start = 0;
    return 1;
}

KIT_CHECK(CDVDnewDiskCB, decltype(CdvdSourceApi::newDiskCB));
KIT_CHECK(CDVDreadSector, decltype(CdvdSourceApi::readSector));
KIT_CHECK(CDVDgetBuffer2, decltype(CdvdSourceApi::getBuffer2));
KIT_CHECK(CDVDgetDualInfo, decltype(CdvdSourceApi::getDualInfo));
#endif
