#include <unistd.h>

#include <random>

#include "CDVD/IsoFS.h"
#include "CDVD/IsoFile.h"
#include "IsoImageFixture.h"
#include "Utilities/Exceptions.h"
#include "common/src/Utilities/RecordingWriter.h"

using namespace IsoFixture;

namespace
{
struct Shared
{
    TempFolder temp;
    Tree tree = standardTree();
    std::string iso;    // root folder of one sector: a CD
    std::string dvdIso; // root folder of two sectors: a DVD

    Shared()
    {
        iso = makeIso(temp, tree, "-iso-level 2", "cd");
        Tree wide;
        for (int i = 0; i < 80; ++i)
            wide.files["ROOT" + std::to_string(i) + ".TXT"] = "x";
        dvdIso = makeIso(temp, wide, "-iso-level 2", "dvd");
    }
};

Shared& shared()
{
    static Shared s;
    return s;
}

std::string sectorOf(const std::string& iso, u32 n)
{
    return iso.substr(size_t(n) * IsoSector, IsoSector);
}

std::string userData(const u8* block)
{
    return std::string(reinterpret_cast<const char*>(block) + 24, IsoSector);
}

std::string le32(u32 value)
{
    std::string bytes(4, '\0');
    putLE32(reinterpret_cast<u8*>(&bytes[0]), value);
    return bytes;
}

std::string dumpHeader(u32 blockSize, u32 blocks, s32 blockOffset)
{
    return "BDV2" + le32(blockSize) + le32(blocks) + le32(u32(blockOffset));
}

class IsoFileTest : public RecordingConsoleTest
{
protected:
    TempFolder temp;

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        ASSERT_FALSE(shared().iso.empty()) << "genisoimage did not run";
        ASSERT_FALSE(shared().dvdIso.empty());
        ASSERT_TRUE(temp.IsOk());
    }

    wxString Put(const wxString& name, const std::string& bytes)
    {
        const wxString path = temp / name;
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    bool Logged(const std::wstring& text) const
    {
        for (const RecordedCall& call : recordedCalls())
            if (call.op == L"WriteLn" && call.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }

    // Every sector of the image reads back as its user data, and the volume's files open.
    void ExpectSameDisc(isoFile& file, const std::string& iso, u32 sectors)
    {
        u8 block[isoFile::SectorBufferSize];
        for (u32 n = 0; n < sectors; ++n)
        {
            memset(block, 0xAA, sizeof(block));
            file.ReadBlock(block, n);
            ASSERT_TRUE(userData(block) == sectorOf(iso, n)) << "block " << n;
        }
        IsoFileSectorSource source(file);
        IsoFsFileReader reader(source, L"DATA/BIG.BIN;1");
        std::string content(reader.GetLength(), '\0');
        reader.Read(&content[0], s32(content.size()));
        EXPECT_TRUE(content == shared().tree.files["DATA/BIG.BIN"]);
    }
};
} // namespace

TEST_F(IsoFileTest, ProbingFindsEachLayout)
{
    const std::string& iso = shared().iso;
    const u32 sectors = u32(iso.size() / IsoSector);
    struct Case
    {
        u32 blockSize;
        s32 lead; // bytes in front of block 0; negative: cut from its start
        s32 offset;
        s32 blockOffset;
    };
    const Case cases[] = {
        {2048, 0, 0, 24},           {2336, 0, 0, 16},          {2352, 0, 0, 0},           {2448, 0, 0, 0},
        {2048, 307200, 307200, 24}, {2352, 307200, 307200, 0}, {2448, 307200, 307200, 0}, {2048, -8, -8, 24},
        {2352, -8, -8, 0},          {2448, -8, -8, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.blockSize << " bytes, lead " << c.lead);
        const std::string image = rewrap(iso, c.blockSize, c.lead);
        const wxString path = Put(L"layout.bin", image);

        isoFile probe;
        EXPECT_TRUE(probe.Probe(path));

        isoFile file;
        file.Open(path);
        EXPECT_TRUE(file.IsOpened());
        EXPECT_EQ(file.GetBlockSize(), c.blockSize);
        EXPECT_EQ(file.GetOffset(), c.offset);
        EXPECT_EQ(file.GetBlockOffset(), c.blockOffset);
        EXPECT_EQ(file.GetMediaType(), IsoMedia_Cd);
        EXPECT_EQ(file.GetFlags(), 0);
        EXPECT_EQ(file.GetPartCount(), 1u);
        EXPECT_EQ(file.GetBlockCount(), u32(image.size() / c.blockSize));
        // Block n = block count is read like any other: the last sector of a cut image.
        ExpectSameDisc(file, iso, std::min(sectors, file.GetBlockCount() + 1));

        // A CD block carries the sector's time: sector 150 is 0:02:00, mode 2.
        u8 block[isoFile::SectorBufferSize];
        file.ReadBlock(block, 0);
        EXPECT_EQ(block[12], 0x00);
        EXPECT_EQ(block[13], 0x02);
        EXPECT_EQ(block[14], 0x00);
        EXPECT_EQ(block[15], 0x02);
        file.ReadBlock(block, 100); // sector 250 is 0:03:25
        EXPECT_EQ(block[12], 0x00);
        EXPECT_EQ(block[13], 0x03);
        EXPECT_EQ(block[14], 0x25);
    }
    EXPECT_TRUE(Logged(L"isoFile open ok: "));
    EXPECT_TRUE(Logged(L"Image type  = CD"));
    EXPECT_TRUE(Logged(L"Fileparts   = 1"));
}

TEST_F(IsoFileTest, RootSizeTellsCdFromDvd)
{
    isoFile file;
    file.Open(Put(L"dvd.iso", shared().dvdIso));
    EXPECT_EQ(file.GetMediaType(), IsoMedia_Dvd);
    u8 block[isoFile::SectorBufferSize];
    memset(block, 0xAA, sizeof(block));
    file.ReadBlock(block, 0);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(block[i], 0) << i; // no sector time on a DVD
    EXPECT_TRUE(Logged(L"Image type  = DVD"));

    EXPECT_STREQ(isoMediaTypeName(IsoMedia_AudioCd), L"Audio CD");
    EXPECT_STREQ(isoMediaTypeName(IsoMedia_DualLayerDvd), L"DVD9 (dual-layer)");
    EXPECT_STREQ(isoMediaTypeName(7), L"illegal media");
}

// Files that are no disc image are refused, each with its name and the reason: too short to hold a
// volume descriptor, or long enough but holding none (random bytes, a program) in any layout.
TEST_F(IsoFileTest, FilesWithoutAVolumeDescriptorAreRefused)
{
    std::string random(300000, '\0');
    std::mt19937 gen(7);
    for (char& c : random)
        c = char(gen());
    std::string elf(40000, '\0');
    elf.replace(0, 4,
                "\x7F"
                "ELF");
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"shorter than the descriptor's block", std::string(30000, '\0')},
        {"zeros", std::string(40000, '\0')},
        {"random bytes", random},
        {"a program", elf},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const wxString path = Put(L"notadisc.bin", c.bytes);
        isoFile probe;
        EXPECT_FALSE(probe.Probe(path));
        isoFile file;
        try
        {
            file.Open(path);
            ADD_FAILURE() << "opened";
        }
        catch (const Exception::BadStream& ex)
        {
            EXPECT_EQ(ex.StreamName, path);
            EXPECT_EQ(ex.UserText(),
                      L"Path: " + path +
                          L"\nThis file is not a disc image: it holds no valid volume descriptor.");
        }
        EXPECT_FALSE(file.IsOpened());
    }
}

TEST_F(IsoFileTest, OpenAndCreateErrorsNameTheFile)
{
    isoFile file;
    const wxString missing = temp / L"missing.iso";
    try
    {
        file.Open(missing);
        ADD_FAILURE() << "opened";
    }
    catch (const Exception::FileNotFound& ex)
    {
        EXPECT_EQ(ex.StreamName, missing);
        EXPECT_EQ(ex.DiagMsg(), L"Unable to open the file for reading: " + missing);
        EXPECT_EQ(ex.UserText(),
                  L"File not found. Path: " + missing + L"\nThe disc image file does not exist.");
    }
    try
    {
        file.Open(temp.Path());
        ADD_FAILURE() << "opened a folder";
    }
    catch (const Exception::BadStream& ex)
    {
        EXPECT_EQ(ex.UserText(), L"Path: " + temp.Path() + L"\nThis is a folder, not a disc image file.");
    }

    const wxString nowhere = temp / L"no/such/folder.dump";
    try
    {
        file.Create(nowhere);
        ADD_FAILURE() << "created";
    }
    catch (const Exception::FileNotFound& ex)
    {
        EXPECT_EQ(ex.DiagMsg(), L"Unable to open the file for writing: " + nowhere);
    }
    EXPECT_FALSE(file.IsOpened());

    if (getuid() != 0) // root reads everything
    {
        const wxString locked = Put(L"locked.iso", shared().iso);
        chmod(locked.utf8_str(), 0);
        EXPECT_THROW(file.Open(locked), Exception::AccessDenied);
    }
}

TEST_F(IsoFileTest, SplitImages)
{
    // The disc with room for nine further parts of 40 blocks after a first part of 20 or more.
    const std::string iso = shared().iso + std::string(400 * IsoSector, '\0');
    const u32 sectors = u32(iso.size() / IsoSector);
    const u32 chunk = 40;
    struct Case
    {
        const wchar_t* open;
        std::vector<const wchar_t*> others;
        u32 parts;
    };
    const Case cases[] = {
        {L"game.iso", {L"game.i00", L"game.i01"}, 3},
        {L"game.I00", {L"game.i01", L"game.i02"}, 3}, // k starts at 1
        {L"game.iso", {L"game.i00", L"game.i02"}, 2}, // a gap ends the search
        {L"game.iso", {L"game.I00", L"game.I01"}, 1}, // names are case-sensitive
        {L"game.bin", {L"game.b00", L"game.i00"}, 2}, // the image's own first letter
        {L"game", {L"game.00", L"game.i00"}, 1},      // no extension, no search
        {L"game.iso",
         {L"game.i00", L"game.i01", L"game.i02", L"game.i03", L"game.i04", L"game.i05", L"game.i06",
          L"game.i07", L"game.i08"},
         8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(wxString(c.open).utf8_str());
        TempFolder folder;
        // Part 0 takes what the further parts leave over.
        const u32 others = u32(c.others.size());
        const u32 firstBlocks = sectors - others * chunk;
        writeFile(folder / c.open, iso.substr(0, size_t(firstBlocks) * IsoSector));
        for (u32 i = 0; i < others; ++i)
            writeFile(folder / c.others[i],
                      iso.substr(size_t(firstBlocks + i * chunk) * IsoSector, size_t(chunk) * IsoSector));

        isoFile file;
        DevConsoleEnabled = true;
        file.Open(folder / c.open);
        DevConsoleEnabled = false;
        ASSERT_EQ(file.GetPartCount(), c.parts);
        if (c.parts > 1)
        {
            const wxString part1 = folder / c.others[0];
            EXPECT_TRUE(Logged((L"isoFile: multi-part " + part1 + L" detected...").ToStdWstring()));
            EXPECT_TRUE(Logged(wxString::Format(L"\tblocks %u - %u in: %s", firstBlocks,
                                                firstBlocks + chunk - 1, part1.wc_str())
                                   .ToStdWstring()));
        }
        EXPECT_EQ(file.GetPart(0).FirstBlock, 0u);
        EXPECT_EQ(file.GetPart(0).LastBlock, firstBlocks - 1);
        for (u32 p = 1; p < c.parts; ++p)
        {
            EXPECT_EQ(file.GetPart(p).FirstBlock, firstBlocks + (p - 1) * chunk);
            EXPECT_EQ(file.GetPart(p).LastBlock, firstBlocks + p * chunk - 1);
        }
        EXPECT_EQ(file.GetBlockCount(), firstBlocks + (c.parts - 1) * chunk);
        EXPECT_EQ(Logged(L"parts found."), c.parts > 1);
        if (c.parts == 3 && others == 2)
        {
            EXPECT_TRUE(Logged(L"isoFile: multi-part ISO detected.  3 parts found."));
            ExpectSameDisc(file, iso, sectors);
        }
        recordedCalls().clear();
    }
}

TEST_F(IsoFileTest, ReadsAtAndPastTheEnd)
{
    isoFile file;
    file.Open(Put(L"cd.iso", shared().iso));
    const u32 count = file.GetBlockCount();
    u8 block[isoFile::SectorBufferSize];

    // Past the end: logged, and zeros rather than what the buffer held.
    memset(block, 0xAA, sizeof(block));
    file.ReadBlock(block, count + 1);
    EXPECT_TRUE(Logged(
        wxString::Format(L"isoFile error: Block index is past the end of file! (%u > %u).", count + 1, count)
            .ToStdWstring()));
    for (u32 i = 0; i < 24 + IsoSector; ++i)
        ASSERT_EQ(block[i], 0) << i;

    // The block count itself lies just past the last block: a clear end-of-stream error.
    memset(block, 0xAA, sizeof(block));
    EXPECT_THROW(file.ReadBlock(block, count), Exception::EndOfStream);
    for (u32 i = 24; i < 24 + IsoSector; ++i)
        ASSERT_EQ(block[i], 0) << i;

    // A file cut short of its volume is refused, naming the block where it ends.
    const std::string& iso = shared().iso;
    const u32 volume = u32(iso.size() / IsoSector);
    for (const size_t keep : {iso.size() - 1000, iso.size() - 3 * IsoSector, size_t(40000)})
    {
        SCOPED_TRACE(keep);
        isoFile cut;
        const wxString path = Put(L"cut.iso", iso.substr(0, keep));
        try
        {
            cut.Open(path);
            ADD_FAILURE() << "opened";
        }
        catch (const Exception::BadStream& ex)
        {
            EXPECT_EQ(ex.UserText(),
                      wxString::Format(L"Path: %s\nThe disc image is cut short at block %u: its "
                                       L"volume holds %u blocks.",
                                       path, u32(keep / IsoSector), volume));
        }
        EXPECT_FALSE(cut.IsOpened());
    }

    // One whose volume ends inside its last block: the read stops at the end of the file.
    std::string shortVolume = iso.substr(0, iso.size() - 1000);
    putLE32(reinterpret_cast<u8*>(&shortVolume[16 * IsoSector + 80]), volume - 1);
    isoFile cut;
    cut.Open(Put(L"cut.iso", shortVolume));
    memset(block, 0xAA, sizeof(block));
    EXPECT_THROW(cut.ReadBlock(block, cut.GetBlockCount()), Exception::EndOfStream);
    EXPECT_TRUE(userData(block).substr(0, IsoSector - 1000) ==
                iso.substr(iso.size() - IsoSector, IsoSector - 1000));
    EXPECT_EQ(userData(block).substr(IsoSector - 1000), std::string(1000, '\0'));

    // A closed instance reads nothing.
    file.Close();
    EXPECT_FALSE(file.IsOpened());
    EXPECT_EQ(file.GetBlockCount(), 0u);
    EXPECT_THROW(file.ReadBlock(block, 0), Exception::BadStream);
}

TEST_F(IsoFileTest, HeaderlessDumps)
{
    // DVD blocks land at n x 2048; what was never written reads as zeros.
    {
        const wxString path = temp / L"Foo.dump";
        isoFile dump;
        dump.Create(path);
        EXPECT_TRUE(dump.IsOpened());
        EXPECT_EQ(dump.GetFlags(), IsoFlag_WritingDump);
        dump.WriteDumpHeader(2048, 1000);
        EXPECT_TRUE(Logged(L"isoFile create ok: " + path.ToStdWstring()));
        EXPECT_TRUE(Logged(L"blocksize   = 2048"));
        EXPECT_TRUE(Logged(L"blocks\t     = 1000"));
        EXPECT_TRUE(Logged(L"blockoffset = 0"));
        const std::string b100 = patternBytes(2048, 100), b5 = patternBytes(2048, 5);
        dump.WriteBlock(reinterpret_cast<const u8*>(b100.data()), 100);
        dump.WriteBlock(reinterpret_cast<const u8*>(b5.data()), 5);
        dump.Close();
        EXPECT_FALSE(dump.IsOpened());

        const std::string bytes = readFile(path);
        ASSERT_EQ(bytes.size(), 101u * 2048);
        EXPECT_TRUE(bytes.substr(204800, 2048) == b100);
        EXPECT_TRUE(bytes.substr(10240, 2048) == b5);
        EXPECT_EQ(bytes.substr(0, 10240), std::string(10240, '\0'));
        EXPECT_EQ(bytes.substr(12288, 204800 - 12288), std::string(204800 - 12288, '\0'));
    }

    // A whole disc dumped as the drive delivers it reads back as an image: CD blocks of 2448
    // bytes as they come from the raw image, DVD user data as 2048.
    struct Case
    {
        const char* what;
        std::string iso;
        u32 imageBlock;
        u32 dumpBlock;
        s32 type;
    };
    const Case cases[] = {
        {"CD", shared().iso, 2448, 2448, IsoMedia_Cd},
        {"DVD", shared().dvdIso, 2048, 2048, IsoMedia_Dvd},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        isoFile source;
        source.Open(Put(L"source.img", rewrap(c.iso, c.imageBlock, 0)));
        const u32 sectors = source.GetBlockCount();
        const wxString path = temp / L"disc.dump";
        isoFile dump;
        dump.Create(path);
        dump.WriteDumpHeader(c.dumpBlock, sectors);
        u8 block[isoFile::SectorBufferSize];
        for (u32 n = sectors; n-- > 0;)
        {
            source.ReadBlock(block, n);
            dump.WriteBlock(c.dumpBlock == 2048 ? block + 24 : block, n);
        }
        dump.Close();

        isoFile back;
        back.Open(path);
        EXPECT_EQ(back.GetBlockSize(), c.dumpBlock);
        EXPECT_EQ(back.GetMediaType(), c.type);
        EXPECT_EQ(back.GetBlockCount(), sectors);
        for (u32 n = 0; n < sectors; ++n)
        {
            back.ReadBlock(block, n);
            ASSERT_TRUE(userData(block) == sectorOf(c.iso, n)) << n;
        }
    }
}

TEST_F(IsoFileTest, BlockDumpFiles)
{
    const std::string& iso = shared().iso;
    const u32 sectors = u32(iso.size() / IsoSector);
    // Every sector but 20, backwards; sector 16 twice, the first copy wins.
    std::string bdv2 = dumpHeader(2048, sectors, 24);
    bdv2 += le32(16) + sectorOf(iso, 16);
    for (u32 n = sectors; n-- > 0;)
        if (n != 20)
            bdv2 += le32(n) + sectorOf(iso, n);
    const wxString path = Put(L"disc.bdv2", bdv2);

    isoFile probe;
    EXPECT_TRUE(probe.Probe(path));
    EXPECT_EQ(probe.GetFlags(), IsoFlag_BlockDump);

    isoFile file;
    file.Open(path);
    EXPECT_EQ(file.GetFlags(), IsoFlag_BlockDump);
    EXPECT_EQ(file.GetMediaType(), IsoMedia_Cd);
    EXPECT_EQ(file.GetBlockCount(), sectors);
    EXPECT_EQ(file.GetBlockSize(), 2048u);
    EXPECT_EQ(file.GetBlockOffset(), 24);
    EXPECT_EQ(file.GetPartCount(), 1u);

    u8 block[isoFile::SectorBufferSize];
    for (u32 n = 0; n < sectors; ++n)
    {
        if (n == 20)
            continue;
        memset(block, 0xAA, sizeof(block));
        file.ReadBlock(block, n);
        ASSERT_TRUE(userData(block) == sectorOf(iso, n)) << n;
        EXPECT_EQ(block[15], 2); // CD sector time
    }
    memset(block, 0xAA, sizeof(block));
    file.ReadBlock(block, 20);
    EXPECT_TRUE(Logged(L"Block 20 not found in dump"));
    EXPECT_EQ(userData(block), std::string(IsoSector, '\0'));

    IsoFileSectorSource source(file);
    IsoFsFileReader reader(source, L"SYSTEM.CNF;1");
    EXPECT_EQ(reader.ReadLine(), "BOOT2 = cdrom0:\\SLUS_123.45;1");

    // Raw 2352-byte records with no block offset.
    {
        const std::string raw = rewrap(iso, 2352, 0);
        std::string dump = dumpHeader(2352, 0xFFFFFFFF, 0);
        for (u32 n = 0; n < 24; ++n)
            dump += le32(n) + raw.substr(size_t(n) * 2352, 2352);
        isoFile rawFile;
        rawFile.Open(Put(L"raw.bdv2", dump));
        EXPECT_EQ(rawFile.GetBlockCount(), 0xFFFFFFFFu); // taken as it stands
        rawFile.ReadBlock(block, 17);
        EXPECT_TRUE(userData(block) == sectorOf(iso, 17));
        rawFile.ReadBlock(block, 0xFFFFFFFF);
        EXPECT_EQ(userData(block), std::string(IsoSector, '\0'));
    }
}

TEST_F(IsoFileTest, HostileBlockDumpHeaders)
{
    const std::string& iso = shared().iso;
    std::string records;
    for (u32 n = 0; n < 24; ++n)
        records += le32(n) + sectorOf(iso, n);

    struct Case
    {
        const char* what;
        std::string bytes;
        bool probes;
    };
    const Case cases[] = {
        {"block size 0", dumpHeader(0, 100, 24) + records, false},
        {"block size above a sector buffer", dumpHeader(4000, 100, 0) + records, false},
        {"negative block offset", dumpHeader(2048, 100, -4) + records, false},
        {"block offset pushing past the buffer", dumpHeader(2352, 100, 100) + records, false},
        {"block offset of 2^31 - 1", dumpHeader(2048, 100, 0x7FFFFFFF) + records, false},
        {"header cut short", dumpHeader(2048, 100, 24).substr(0, 10), false},
        {"no block 16", dumpHeader(2048, 100, 24) + le32(3) + sectorOf(iso, 3), true},
        {"no records", dumpHeader(2048, 100, 24), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const wxString path = Put(L"hostile.bdv2", c.bytes);
        isoFile probe;
        EXPECT_EQ(probe.Probe(path), c.probes);
        isoFile file;
        try
        {
            file.Open(path);
            ADD_FAILURE() << "opened";
        }
        catch (const Exception::BadStream& ex)
        {
            EXPECT_EQ(ex.UserMsg(), L"This file is not a disc image: it holds no valid volume descriptor.");
        }
        EXPECT_FALSE(file.IsOpened());
    }

    // A tiny block size over a large (sparse) file asks for an absurd index: refused at once.
    const wxString huge = Put(L"huge.bdv2", dumpHeader(1, 100, 0));
    ASSERT_EQ(truncate(huge.utf8_str(), 200ll * 1024 * 1024), 0);
    isoFile file;
    EXPECT_THROW(file.Open(huge), Exception::BadStream);
    EXPECT_FALSE(file.IsOpened());
}

TEST_F(IsoFileTest, ImagesBeyondFourGiB)
{
    // A sparse image: the disc's own sectors, then one marked block far past 4 GiB.
    const std::string& iso = shared().iso;
    const u32 far = 2600000; // 5.3 GB at 2048 bytes a block
    const wxString path = Put(L"large.iso", iso);
    const std::string marker = patternBytes(IsoSector, 77);
    {
        FILE* f = fopen(path.utf8_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fseeko(f, off_t(far) * IsoSector, SEEK_SET), 0);
        ASSERT_EQ(fwrite(marker.data(), 1, marker.size(), f), marker.size());
        ASSERT_EQ(fclose(f), 0);
    }
    isoFile file;
    file.Open(path);
    EXPECT_EQ(file.GetBlockCount(), far + 1);
    u8 block[isoFile::SectorBufferSize];
    file.ReadBlock(block, far);
    EXPECT_TRUE(userData(block) == marker);
    file.ReadBlock(block, far - 1);
    EXPECT_EQ(userData(block), std::string(IsoSector, '\0'));
    file.ReadBlock(block, 16);
    EXPECT_TRUE(userData(block) == sectorOf(iso, 16));

    // The same past the end of a first part of over 4 GiB: the second part's blocks follow.
    const wxString second = temp / L"large.i00";
    ASSERT_TRUE(writeFile(second, marker + sectorOf(iso, 17)));
    isoFile split;
    split.Open(path);
    ASSERT_EQ(split.GetPartCount(), 2u);
    split.ReadBlock(block, far + 2);
    EXPECT_TRUE(userData(block) == sectorOf(iso, 17));
}
