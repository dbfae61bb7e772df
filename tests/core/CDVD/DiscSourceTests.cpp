// The disc sources and the access layer over images made by genisoimage: the built-in image
// source against the test CDVD plug-in, disc-type detection, the layer break of dual-layer
// images, the block dump, and the disc-change hand-over.

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <wx/dir.h>

#include "Boot/ElfLoader.h"
#include "CDVD/CdvdDrive.h"
#include "CDVD/DiscSource.h"
#include "CDVD/IsoDiscSource.h"
#include "CDVD/IsoFile.h"
#include "IsoImageFixture.h"
#include "System/Config.h"
#include "System/PluginFallbacks.h"
#include "core/System/PluginKitFixture.h"
#include "Utilities/StringHelpers.h"
#include "core/MachineUnitsReset.h"

using namespace IsoFixture;

namespace
{
// BOOT2 marks a PS2 disc. dvdTree has no file of the name given here and its image is still
// detected as a PS2 DVD, so detection rests on this line and not on the boot file.
const std::string boot2Cnf = "BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVER = 1.00\r\n";

// Enough names in the root that its directory outgrows one sector: the image tool's DVD.
Tree dvdTree(const std::string& cnf = boot2Cnf)
{
    Tree tree;
    if (!cnf.empty())
        tree.files["SYSTEM.CNF"] = cnf;
    // Sizes run from 100 to 179 bytes and the second argument differs too, so the files can be
    // told apart.
    for (int i = 0; i < 80; ++i)
        tree.files["FILE" + std::to_string(i) + ".BIN"] = patternBytes(100 + i, u32(i));
    return tree;
}

Tree cdTree(const std::string& cnf = boot2Cnf)
{
    Tree tree;
    if (!cnf.empty())
        tree.files["SYSTEM.CNF"] = cnf;
    // Five full sectors and 11 bytes more, so the file ends inside a sector.
    tree.files["SLUS_123.45"] = patternBytes(5 * IsoSector + 11, 7);
    return tree;
}

bool resize(const wxString& path, u64 blocks)
{
    // Growing a file this way writes no data: the new part reads as zeros and takes next to no
    // disk space, which makes images of millions of blocks affordable in a test.
    return truncate(path.utf8_str(), off_t(blocks * IsoSector)) == 0;
}

// Overwrites one sector in place. The file must exist, as it is opened without O_CREAT, and the
// string must hold at least IsoSector bytes; the rest of the image keeps its contents.
bool writeSector(const wxString& path, u64 lsn, const std::string& sector)
{
    const int fd = open(path.utf8_str(), O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = pwrite(fd, sector.data(), IsoSector, off_t(lsn * IsoSector)) == ssize_t(IsoSector);
    close(fd);
    return ok;
}

// Gives each test its own folder for images and settings, and puts the global disc state back
// afterwards. The folder is a member, so it outlives TearDown, where the source and the dump are
// closed.
class DiscSourceTest : public PluginKitTest
{
protected:
    TempFolder temp;
    // Copied when the fixture is constructed, before a test body can change the settings; TearDown
    // writes it back.
    EmuCoreConfig savedConfig = emuConfig;

    void SetUp() override
    {
        PluginKitTest::SetUp();
        ASSERT_TRUE(temp.IsOk());
        // The layer break cache is written to the settings folder, so this keeps it out of the
        // user's settings and lets a test look for it in the temporary folder.
        corePlugins->SetSettingsFolder(temp.Path());
        // -1 means that no type is known yet, so the next question for the type detects it from
        // the image.
        cdvdCachedDiscType = -1;
    }

    void TearDown() override
    {
        if (cdvdSource && cdvdSource->close)
            cdvdSource->close();
        // Closed before the folder is removed, since the dump tests write their files there.
        cdvdCloseBlockDump();
        cdvdCachedDiscType = -1;
        emuConfig = savedConfig;
        // Must come before the base class's TearDown, while corePlugins can still be used.
        corePlugins->SetSettingsFolder(wxEmptyString);
        PluginKitTest::TearDown();
    }

    // Builds the tree's image with the image tool; empty on failure.
    wxString makeImage(const Tree& tree, const std::string& name, std::string* bytes = nullptr)
    {
        const std::string image = makeIso(temp, tree, "", name);
        // Set on failure too, to an empty string, so the caller does not go on with old bytes.
        if (bytes)
            *bytes = image;
        return image.empty() ? wxString() : temp / wxString::FromUTF8(name + ".iso");
    }

    // Selects the source and opens the image through it.
    bool openWith(CdvdSourceKind kind, const wxString& path)
    {
        // The kind is selected first and the name stored under that kind, because cdvdOpenDisc
        // opens whatever source and name are current. A bad image throws from the built-in source
        // instead of returning false, which ABadImageFailsTheOpenWithItsReason relies on.
        cdvdSetSource(kind);
        cdvdSourceFileName[kind] = path;
        return cdvdOpenDisc();
    }

    // A dual-layer image: the tree's image grown (sparsely) to the block count, with a copy of its
    // volume descriptor where layer 1 starts.
    wxString makeDualLayer(u64 blocks, u64 layer1, const std::string& name, std::string* descriptor = nullptr)
    {
        std::string image;
        const wxString path = makeImage(dvdTree(), name, &image);
        if (path.empty() || !resize(path, blocks))
            return wxString();
        // ISO 9660 puts the primary volume descriptor at sector 16. A copy of it further on is
        // what the layer search looks for.
        const std::string primary = image.substr(16 * IsoSector, IsoSector);
        if (descriptor)
            *descriptor = primary;
        // A layer1 of 0 writes no copy, which gives a large image without a findable second layer.
        if (layer1 && !writeSector(path, layer1, primary))
            return wxString();
        return path;
    }
};

// Reads the first sectors over one of two paths: started goes through cdvdStartRead and
// cdvdFetchSector, otherwise cdvdReadSectorDirect is used. A failure returns a message in place of
// the data, so the caller's comparison with the image fails as well.
std::string sectorsRead(u32 count, bool started)
{
    std::string bytes;
    // Room for a raw sector of 2352 bytes, of which the first 2048, the user data, are kept.
    u8 buffer[2352];
    for (u32 lsn = 0; lsn < count; ++lsn)
    {
        const s32 result = started ? (cdvdStartRead(3, lsn) == 0 ? cdvdFetchSector(buffer) : -1)
                                   : cdvdReadSectorDirect(lsn, buffer);
        if (result != 0)
            return "read of sector " + std::to_string(lsn) + " failed";
        bytes.append(reinterpret_cast<char*>(buffer), IsoSector);
    }
    return bytes;
}
} // namespace

TEST_F(DiscSourceTest, ImageSourceAndPluginReadTheSameImages)
{
    loadKit();
    const struct
    {
        const char* name;
        Tree tree;
        s32 type;
        const wchar_t* openLine;
    } images[] = {
        {"cd", cdTree(), CdvdDisc_Ps2Cd, L" * CDVD Disk Open: CD, 1 tracks (1 to 1):"},
        {"dvd", dvdTree(), CdvdDisc_Ps2Dvd, L" * CDVD Disk Open: DVD, Single layer or unknown:"},
    };
    for (const auto& image : images)
    {
        SCOPED_TRACE(image.name);
        std::string bytes;
        const wxString path = makeImage(image.tree, image.name, &bytes);
        ASSERT_FALSE(path.empty());
        const u32 sectors = u32(bytes.size() / IsoSector);
        for (CdvdSourceKind kind : {CdvdSrc_Iso, CdvdSrc_Plugin})
        {
            SCOPED_TRACE(CdvdSourceNames[kind]);
            // Without this, the console lines of the pass before could satisfy the checks below.
            recordedCalls().clear();
            ASSERT_TRUE(openWith(kind, path));
            EXPECT_EQ(cdvdGetDiscType(), image.type);
            EXPECT_TRUE(consoleHas(image.openLine));
            EXPECT_TRUE(consoleHas(L" * * Track 1: Data (Mode "));
            EXPECT_EQ(IsoFsSectorSource().GetSectorCount(), sectors);
            // Compared inside EXPECT_TRUE, so that a mismatch does not print two whole images.
            EXPECT_TRUE(sectorsRead(sectors, false) == bytes);
            EXPECT_TRUE(sectorsRead(sectors, true) == bytes);
            corePlugins->Close(PluginId_CDVD);
            cdvdSource->close();
            // The next pass must detect the type itself and not get this one's answer.
            cdvdCachedDiscType = -1;
        }
    }
}

TEST_F(DiscSourceTest, DiscTypeFollowsTheBootFiles)
{
    Tree psxOnly = cdTree("");
    // A single byte of content is enough: the file's presence decides, not what it holds.
    psxOnly.files["PSX.EXE"] = "x";
    Tree cnfWithoutBoot = cdTree("VER = 1.00\r\n");
    cnfWithoutBoot.files["PSX.EXE"] = "x";
    Tree video = dvdTree("");
    video.files["VIDEO_TS/VIDEO_TS.IFO"] = "ifo";
    // Each name also becomes the image's file name, so the names must differ within the test's
    // folder.
    const struct
    {
        const char* name;
        Tree tree;
        s32 type;
    } cases[] = {
        {"ps2cd", cdTree(), CdvdDisc_Ps2Cd},
        {"ps2dvd", dvdTree(), CdvdDisc_Ps2Dvd},
        {"ps1cd", cdTree("BOOT = cdrom:\\SLUS_123.45;1\r\n"), CdvdDisc_Ps1Cd},
        {"psxexe", psxOnly, CdvdDisc_Ps1Cd},
        // PSX.EXE counts only when SYSTEM.CNF is missing.
        {"noboot", cnfWithoutBoot, CdvdDisc_Illegal},
        {"video", video, CdvdDisc_VideoDvd},
        {"nothing", cdTree(""), CdvdDisc_Illegal},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const wxString path = makeImage(c.tree, c.name);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(openWith(CdvdSrc_Iso, path));
        EXPECT_EQ(cdvdGetDiscType(), c.type);
        cdvdSource->close();
        cdvdCachedDiscType = -1;
    }
}

namespace
{
// The image source with a second, audio track behind its data track.
s32 TAVRO_CALLBACK twoTracks(CdvdTrackNumbers* tn)
{
    tn->strack = 1;
    tn->etrack = 2;
    return 0;
}

s32 TAVRO_CALLBACK audioSecond(u8 track, CdvdTrackDescriptor* td)
{
    // Track 0 describes the lead-out, the end of the disc. The audio track is made from it by
    // stepping back 10 sectors, so for an end at sector N it runs from N - 10 to N, which is the
    // length of 10 that the test expects on the console.
    cdvdIsoSource.getTD(track == 2 ? 0 : track, td);
    if (track == 2)
    {
        td->lsn -= 10;
        td->type = CdvdTrack_Audio;
    }
    return 0;
}
} // namespace

TEST_F(DiscSourceTest, AudioTracksMarkTheDiscType)
{
    const wxString path = makeImage(cdTree(), "mixed");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(openWith(CdvdSrc_Iso, path));
    // A copy of the built-in source with two entries replaced, so sector reads still come from the
    // opened image.
    CdvdSourceApi mixed = cdvdIsoSource;
    mixed.getTN = twoTracks;
    mixed.getTD = audioSecond;
    cdvdSource = &mixed;
    // Asks for a fresh detection instead of the cached type, since the source was swapped after
    // the disc was opened.
    EXPECT_EQ(cdvdDetectDisc(), CdvdDisc_Ps2CdAudio);
    EXPECT_TRUE(consoleHas(L" * CDVD Disk Open: CD, 2 tracks (1 to 2):"));
    EXPECT_TRUE(consoleHas(L" * * Track 2: Audio (10 sectors)"));
    // The copy is a local and TearDown calls close through cdvdSource, so the pointer must be back
    // on a lasting source before the test returns. The checks above are EXPECTs, which do not
    // leave the test early.
    cdvdSource = &cdvdIsoSource;
}

TEST_F(DiscSourceTest, LargeSingleLayerImagesAreDvdsWithoutReadingTheirDescriptor)
{
    // A CD image by its root directory, but too large for a CD.
    std::string bytes;
    const wxString path = makeImage(cdTree(), "large", &bytes);
    ASSERT_FALSE(path.empty());
    // The volume descriptor still counts the small tree's blocks. A file longer than its volume is
    // accepted; one that is shorter is refused as cut short.
    ASSERT_TRUE(resize(path, 452850));
    ASSERT_TRUE(openWith(CdvdSrc_Iso, path));
    EXPECT_EQ(cdvdGetDiscType(), CdvdDisc_Ps2Dvd);
    EXPECT_TRUE(consoleHas(L" * CDVD Disk Open: DVD, Single layer or unknown:"));

    // At the last single-layer size no layer break is looked for.
    ASSERT_TRUE(resize(path, IsoSingleLayerMaxBlocks));
    ASSERT_TRUE(openWith(CdvdSrc_Iso, path));
    // Starts at a value the call does not return, so the 0 below is known to have been written.
    s32 dualType = -1;
    u32 layer1 = 0;
    EXPECT_EQ(cdvdIsoSource.getDualInfo(&dualType, &layer1), 0);
    EXPECT_EQ(dualType, 0);
    EXPECT_EQ(layer1, IsoSingleLayerMaxBlocks);
    EXPECT_FALSE(consoleHas(L"isoFile: searching for layer1..."));
}

TEST_F(DiscSourceTest, LayerBreakIsFoundRememberedAndCheckedAgain)
{
    // The break lies 48 blocks behind the middle: 1200000 + 48 = 1200048, which is 0x00124fb0 in
    // the console lines and 1200048 in the cache file.
    const u64 blocks = 2400000;
    const u32 middle = 1200000;
    std::string descriptor;
    const wxString path = makeDualLayer(blocks, middle + 48, "dual", &descriptor);
    ASSERT_FALSE(path.empty());
    // The cache names an image by the hash of its path, not by its contents. That is why a
    // replaced image finds the old entry and the cached sector has to be checked again.
    const wxString key = wxString::Format(L"%X", hashString32(path));
    const wxString cacheFile = temp / L"LayerBreakCache.ini";
    ASSERT_TRUE(writeFile(cacheFile, "ABC=5\n")); // another image's entry, kept

    ASSERT_TRUE(openWith(CdvdSrc_Iso, path));
    EXPECT_EQ(cdvdGetDiscType(), CdvdDisc_Ps2Dvd);
    EXPECT_TRUE(consoleHas(L" * CDVD Disk Open: DVD, Double layer:"));
    EXPECT_TRUE(consoleHas(L"isoFile: second layer found at sector 0x00124fb0"));
    EXPECT_NE(readFile(cacheFile).find(std::string(key.utf8_str()) + "=1200048"), std::string::npos);

    // The TOC carries the break, as the plug-in manager's fallback reads it.
    u8 toc[2064] = {};
    ASSERT_EQ(cdvdSource->getTOC(toc), 0);
    EXPECT_EQ(toc[0], 0x24);
    EXPECT_EQ(toc[14], 0x60);
    s32 dualType = -1;
    u32 layer1 = 0;
    EXPECT_EQ(PluginFallback::CDVDgetDualInfo(&dualType, &layer1), 0);
    EXPECT_EQ(dualType, 1);
    EXPECT_EQ(layer1, middle + 48);

    // Opened again, the break comes from the cache.
    recordedCalls().clear();
    ASSERT_TRUE(openWith(CdvdSrc_Iso, path));
    ASSERT_EQ(cdvdSource->getDualInfo(&dualType, &layer1), 0);
    EXPECT_EQ(layer1, middle + 48);
    EXPECT_TRUE(consoleHas(L"isoFile: loaded second layer from settings cache, sector=0x00124fb0"));
    EXPECT_FALSE(consoleHas(L"isoFile: second layer found"));

    // The image replaced under the same path: the cached sector is refused and searched anew.
    cdvdSource->close();
    // Zeros take the descriptor away from the cached sector, and the next line puts it 32 blocks
    // before the middle. The search thus has to find a break on either side of it.
    ASSERT_TRUE(writeSector(path, middle + 48, std::string(IsoSector, '\0')));
    ASSERT_TRUE(writeSector(path, middle - 32, descriptor));
    recordedCalls().clear();
    ASSERT_TRUE(openWith(CdvdSrc_Iso, path));
    ASSERT_EQ(cdvdSource->getDualInfo(&dualType, &layer1), 0);
    EXPECT_EQ(layer1, middle - 32);
    EXPECT_TRUE(consoleHas(L"second layer info in the settings cache appears to be obsolete or invalid"));
    // The whole file is compared: the entry was replaced and not added a second time, and the
    // other image's entry is still there.
    EXPECT_EQ(readFile(cacheFile), "ABC=5\n" + std::string(key.utf8_str()) + "=1199968\n");
}

TEST_F(DiscSourceTest, ImageWithoutASecondLayerFailsTheSearch)
{
    // One block above the single-layer limit is enough to start the search, and the 0 leaves no
    // descriptor to be found.
    const wxString path = makeDualLayer(IsoSingleLayerMaxBlocks + 1, 0, "broken");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(openWith(CdvdSrc_Iso, path));
    // Values the call would not write, so the check below shows that a failed search leaves the
    // type untouched.
    s32 dualType = -7;
    u32 layer1 = 7;
    EXPECT_EQ(cdvdSource->getDualInfo(&dualType, &layer1), -1);
    EXPECT_EQ(dualType, -7);
    EXPECT_TRUE(consoleHas(L"isoFile: Couldn't find layer1... iso image is probably corrupt or incomplete."));
    EXPECT_FALSE(wxFileExists(temp / L"LayerBreakCache.ini"));
    // Taken as a single layer: a DVD all the same.
    EXPECT_EQ(cdvdGetDiscType(), CdvdDisc_Ps2Dvd);
}

TEST_F(DiscSourceTest, DumpWrittenWhileReadingHoldsTheImageBlocks)
{
    const wxString cwd = wxGetCwd();
    // The dump is created in the working directory, so the test moves into its own folder and
    // moves back at the end.
    ASSERT_TRUE(wxSetWorkingDirectory(temp.Path()));
    // Set before the disc is opened, because the dump file is opened along with it. TearDown
    // restores the setting.
    emuConfig.CdvdDumpBlocks = 1;
    const struct
    {
        const char* name;
        Tree tree;
        // A DVD block is the 2048 bytes of data; a CD block has room for 2448, of which this
        // test's reads fill the first 2048.
        u32 blockSize;
    } cases[] = {{"dvd", dvdTree(), 2048}, {"cd", cdTree(), 2448}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string bytes;
        const wxString path = makeImage(c.tree, c.name, &bytes);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(openWith(CdvdSrc_Iso, path));
        ASSERT_TRUE(cdvdBlockDump.IsOpened());
        const wxString dumpName = cdvdBlockDump.GetFilename();
        EXPECT_TRUE(dumpName.StartsWith(wxString::FromUTF8(c.name) + L" (20")) << dumpName;
        EXPECT_TRUE(dumpName.EndsWith(L").dump")) << dumpName;
        const u32 sectors = u32(bytes.size() / IsoSector);
        // Every sector the drive fetches, in an order of its own.
        u8 buffer[2352];
        for (u32 n = 0; n < sectors; ++n)
        {
            // Steps by 7 and wraps, which visits each sector once as long as the count is not a
            // multiple of 7: for 10 sectors the order is 0, 7, 4, 1, 8, 5, 2, 9, 6, 3. Blocks must
            // therefore be placed by sector number, not by the time of their arrival.
            const u32 lsn = (n * 7) % sectors;
            ASSERT_EQ(cdvdStartRead(3, lsn), 0);
            ASSERT_EQ(cdvdFetchSector(buffer), 0);
        }
        corePlugins->Close(PluginId_CDVD);
        // The dump is closed before it is read back, so the checks see the finished file.
        cdvdCloseBlockDump();
        const std::string dump = readFile(temp / dumpName);
        // Blocks and nothing else: the file has no header, so block n starts at n times the block
        // size.
        ASSERT_EQ(dump.size(), size_t(sectors) * c.blockSize);
        for (u32 lsn = 0; lsn < sectors; ++lsn)
        {
            const std::string block = dump.substr(size_t(lsn) * c.blockSize, c.blockSize);
            ASSERT_TRUE(block.substr(0, IsoSector) == bytes.substr(size_t(lsn) * IsoSector, IsoSector))
                << lsn;
            // The rest of a CD block was not delivered by the read: zero, not what followed the buffer.
            EXPECT_EQ(block.find_first_not_of('\0', IsoSector), std::string::npos) << lsn;
        }
        cdvdSource->close();
        cdvdCachedDiscType = -1;
    }
    wxSetWorkingDirectory(cwd);
}

TEST_F(DiscSourceTest, NoDiscReadsNothingAndDumpsNothing)
{
    const wxString cwd = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(temp.Path()));
    emuConfig.CdvdDumpBlocks = 1;
    // Opening without a disc succeeds although no such file exists. The dump setting is on, so it
    // is the missing disc that keeps the dump from being made.
    ASSERT_TRUE(openWith(CdvdSrc_NoDisc, L"ignored.iso"));
    EXPECT_EQ(cdvdSource, &cdvdNoDiscSource);
    EXPECT_EQ(cdvdGetDiscType(), CdvdDisc_None);
    EXPECT_FALSE(cdvdBlockDump.IsOpened());
    u8 buffer[2352];
    EXPECT_EQ(cdvdReadSectorDirect(16, buffer), -1);
    EXPECT_EQ(cdvdStartRead(3, 16), -1);
    EXPECT_EQ(cdvdFetchSector(buffer), -1);
    wxDir dir(temp.Path());
    wxString found;
    EXPECT_FALSE(dir.GetFirst(&found, L"*.dump"));
    wxSetWorkingDirectory(cwd);
}

TEST_F(DiscSourceTest, EverySelectionAfterTheFirstOpensTheTray)
{
    // Makes the first selection here, so the one below counts as a later one whichever tests ran
    // before.
    cdvdSetSource(CdvdSrc_NoDisc);
    cdvdReset();
    // Cleared by hand, so that the open tray seen below comes from the second selection.
    cdvdTrayOpen = false;
    cdvdSetSource(CdvdSrc_Iso);
    EXPECT_EQ(cdvdSource, &cdvdIsoSource);
    EXPECT_EQ(CdvdSourceType, CdvdSrc_Iso);
    EXPECT_TRUE(cdvdTrayOpen) << "the drive's tray opened";
    EXPECT_EQ(cdvdState.status, 1u);
    // The drive's state is global and the fixture does not reset the tray, so it is closed for the
    // tests that follow.
    cdvdTrayOpen = false;
}

// The built-in source's failed open throws its reason, naming the file, where a plug-in's only
// makes the open fail (and the plug-in manager report the CDVD plug-in).
TEST_F(DiscSourceTest, ABadImageFailsTheOpenWithItsReason)
{
    std::string bytes;
    const wxString whole = makeImage(cdTree(), "whole", &bytes);
    ASSERT_FALSE(whole.empty());
    const wxString cut = temp / L"cut.iso";
    // 20 blocks still include the volume descriptor at sector 16, so the file passes as a disc
    // image and is refused for its length.
    ASSERT_TRUE(writeFile(cut, bytes.substr(0, 20 * IsoSector)));
    const wxString junk = temp / L"junk.bin";
    // 40000 bytes reach past the end of sector 16, at 17 * 2048 = 34816, so the file is refused
    // for what it holds there and not for being too short.
    ASSERT_TRUE(writeFile(junk, std::string(40000, '\x5A')));
    const struct
    {
        wxString path;
        wxString reason;
    } cases[] = {
        {temp / L"missing.iso", L"The disc image file does not exist."},
        {temp.Path(), L"This is a folder, not a disc image file."},
        {junk, L"This file is not a disc image: it holds no valid volume descriptor."},
        {cut, wxString::Format(L"The disc image is cut short at block 20: its volume holds %u blocks.",
                               u32(bytes.size() / IsoSector))},
        {wxString(), L"No disc image file was chosen."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path.utf8_str().data());
        try
        {
            openWith(CdvdSrc_Iso, c.path);
            ADD_FAILURE() << "opened";
        }
        catch (const Exception::BadStream& ex)
        {
            // The exception names the path as it was given, which for the last case is an empty
            // string.
            EXPECT_EQ(ex.StreamName, c.path);
            EXPECT_TRUE(ex.UserText().EndsWith(L"\n" + c.reason)) << ex.UserText().utf8_str();
        }
    }
    EXPECT_TRUE(openWith(CdvdSrc_Iso, whole)) << "a good open leaves no reason behind";
}

TEST_F(DiscSourceTest, ImageSourceAnswers)
{
    std::string bytes;
    const wxString path = makeImage(cdTree(), "answers", &bytes);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(resize(path, 1000));
    // Follows the growth of the file: the added blocks read as zeros.
    bytes.resize(1000 * IsoSector, '\0');

    // Called directly, the source reports a failure as -1 and a console line; the exception with
    // the reason comes from opening through cdvdOpenDisc.
    EXPECT_EQ(cdvdIsoSource.open(nullptr), -1);
    EXPECT_TRUE(consoleHas(L"Disc image error: No filename specified."));
    EXPECT_EQ(cdvdIsoSource.open("/nonexistent/disc.iso"), -1);
    ASSERT_EQ(cdvdIsoSource.open(path.utf8_str()), 0);
    EXPECT_EQ(cdvdIsoSource.getDiskType(), CdvdDisc_Ps2Cd);

    // The lead-out of 1000 blocks: 1150 frames, 0 minutes 15 seconds.
    u8 toc[1024];
    ASSERT_EQ(cdvdIsoSource.getTOC(toc), 0);
    // The fields are in BCD: 1000 blocks and the 150 frames of lead-in make 1150, and at 75 frames
    // a second that is 15 full seconds, written 0x15.
    EXPECT_EQ(toc[27], 0x00);
    EXPECT_EQ(toc[28], 0x15);

    CdvdSubQ subq = {};
    // The sector is 4500 - 150 + 825 + 3 = 5178. Adding 150 gives 5328 frames, or 1:11:03, as the
    // track time; the disc time is two seconds more, 1:13:03, all in BCD. The sector lies beyond
    // the 1000 blocks, so the answer is worked out from the number alone.
    ASSERT_EQ(cdvdIsoSource.readSubQ(4500 - 150 + 75 * 11 + 3, &subq), 0);
    EXPECT_EQ(
        (std::vector<u8>{subq.ctrl, subq.trackNum, subq.trackIndex, subq.trackM, subq.trackS, subq.trackF}),
        (std::vector<u8>{0x14, 1, 1, 0x01, 0x11, 0x03}));
    EXPECT_EQ((std::vector<u8>{subq.discM, subq.discS, subq.discF}), (std::vector<u8>{0x01, 0x13, 0x03}));

    // The data of each read mode, and lsn -1 as the last block.
    const struct
    {
        int mode;
        u32 at;
        u32 count;
    } modes[] = {{0, 0, 2352}, {1, 12, 2340}, {2, 24, 2328}, {3, 24, 2048}};
    for (const auto& m : modes)
    {
        SCOPED_TRACE(m.mode);
        u8 block[isoFile::SectorBufferSize];
        // Reads the whole block from the image file that the source itself has open, as the
        // reference for the offsets in the table.
        isoReadFile.ReadBlock(block, 16);
        u8 got[2352] = {};
        ASSERT_EQ(cdvdIsoSource.readTrack(16, m.mode), 0);
        // Bytes behind the user data are not compared, as the image does not hold them. Mode 0
        // checks 2072 bytes, mode 1 checks 2060, and modes 2 and 3 check 2048.
        const u32 held = std::min<u32>(m.count, 24 + 2048 - m.at); // a 2048-byte image's bytes
        EXPECT_EQ(std::memcmp(cdvdIsoSource.getBuffer(), block + m.at, held), 0);
        ASSERT_EQ(cdvdIsoSource.readSector(got, 16, m.mode), 0);
        EXPECT_EQ(std::memcmp(got, block + m.at, held), 0);
    }
    u8 last[2048];
    ASSERT_EQ(cdvdIsoSource.readSector(last, u32(-1), 3), 0);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(last), IsoSector) == bytes.substr(999 * IsoSector));
    // The image has 1000 blocks, so 1001 is past its end, and -1001 counted back from the end
    // falls before block 0.
    EXPECT_EQ(cdvdIsoSource.readTrack(1001, 3), -1);
    EXPECT_EQ(cdvdIsoSource.readSector(last, u32(-1001), 3), -1);
    cdvdIsoSource.close();
}

namespace
{
// The callbacks are plain functions without a context argument, so the test steers and watches
// them through these globals.
std::atomic<int> notReadyAnswers{0};
std::atomic<int> polls{0};

s32 TAVRO_CALLBACK startAnything(u32, int)
{
    return 0;
}

s32 TAVRO_CALLBACK slowSector(u8* buffer)
{
    polls++;
    // Counts down with each poll: starting from 3, the polls see 3, 2 and 1 and answer -2, and the
    // fourth sees 0 and delivers the sector.
    if (notReadyAnswers-- > 0)
        return -2;
    std::memset(buffer, 0x33, 2048);
    return 0;
}
} // namespace

TEST_F(DiscSourceTest, NotReadyIsWaitedForButNotForever)
{
    CdvdSourceApi slow = cdvdNoDiscSource;
    slow.readTrack = startAnything;
    slow.getBuffer2 = slowSector;
    cdvdSource = &slow;
    u8 buffer[2048] = {};

    notReadyAnswers = 3;
    polls = 0;
    ASSERT_EQ(cdvdStartRead(3, 5), 0);
    EXPECT_EQ(cdvdFetchSector(buffer), 0);
    EXPECT_EQ(polls, 4);
    EXPECT_EQ(buffer[2047], 0x33);

    // Far more refusals than the limit on polls, so the fetch must give up by itself.
    notReadyAnswers = 1 << 30;
    polls = 0;
    // No new read is started, so the message below still names sector 5.
    EXPECT_EQ(cdvdFetchSector(buffer), -1);
    // The first poll and then CdvdNotReadyPolls repeats.
    EXPECT_EQ(polls, int(CdvdNotReadyPolls) + 1);
    EXPECT_TRUE(consoleHas(L"still not ready with sector 0x00000005"));
    // The local source ends with the test, while TearDown still calls close through this pointer.
    cdvdSource = &cdvdPluginSource;
}

TEST_F(DiscSourceTest, DiscChangeFromAnotherThreadWaitsForTheEmulationThread)
{
    // A disc whose boot file is a game ELF: a change identifies it again (lastElfName).
    Tree tree = cdTree();
    tree.files["SLUS_123.45"] = readFile(wxString::FromUTF8(TAVRO_GUEST_DIR "/boot_game.elf"));
    ASSERT_FALSE(tree.files["SLUS_123.45"].empty());
    const wxString path = makeImage(tree, "change");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(openWith(CdvdSrc_Iso, path));
    ASSERT_EQ(cdvdGetDiscType(), CdvdDisc_Ps2Cd);
    const wxString bootFile = L"cdrom0:\\SLUS_123.45;1";
    lastElfName.clear();

    // Reported from a source's own thread: nothing changes there.
    cdvdCachedDiscType = 0x55;
    // Joined at once, so the report is complete before the checks. The test's own thread plays the
    // emulation thread and takes the change in cdvdHandleDiscChange.
    std::thread([] { cdvdNewDiscCallback(); }).join();
    EXPECT_EQ(cdvdCachedDiscType, 0x55);
    EXPECT_TRUE(lastElfName.empty());
    cdvdHandleDiscChange();
    EXPECT_EQ(cdvdCachedDiscType, CdvdDisc_Ps2Cd);
    EXPECT_EQ(lastElfName, bootFile) << "identified on this thread";
    lastElfName.clear();
    cdvdHandleDiscChange(); // taken once
    EXPECT_TRUE(lastElfName.empty());

    // While another thread reads the boot file, the change is dropped.
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread holder(
        [&]
        {
            Threading::ScopedLock lock(cdvdDiscMutex);
            held = true;
            while (!done)
                std::this_thread::yield();
        });
    // Waits until the mutex is really held; a report made earlier would be accepted instead of
    // dropped.
    while (!held)
        std::this_thread::yield();
    cdvdNewDiscCallback();
    done = true;
    // The mutex is free again before the change is asked for. That nothing is identified below
    // thus comes from the dropped report, not from a lock still held.
    holder.join();
    cdvdCachedDiscType = 0x55;
    cdvdHandleDiscChange();
    EXPECT_EQ(cdvdCachedDiscType, 0x55);
    EXPECT_TRUE(lastElfName.empty());
}
