/*
 * Mounts ISO-9660 images held in memory and checks directory listings, path lookups, file reads
 * and the errors raised for damaged discs. Three images are built by an external tool on first use
 * and shared by the tests; the fixture's setup stops a test if one of them is empty. A test wraps
 * image bytes in a sector source, mounts a volume on it, then looks up entries or opens readers
 * through that volume. Expected values come from the tree the images were built from, an
 * independent tool's listing and the recorded console messages. Directory damage is made by
 * patching record fields at raw byte offsets in a copy of an image.
 */
#include <functional>
#include <memory>

#include "CDVD/IsoFS.h"
#include "IsoImageFixture.h"
#include "Utilities/Exceptions.h"
#include "common/src/Utilities/RecordingWriter.h"

using namespace IsoFixture;

namespace
{
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Images built once for the whole suite: ISO-9660 level 1 and level 2 without Joliet, and one
// with Joliet names beside the primary tree.
struct Images
{
    // Declared first, so the folder exists before the constructor body writes images into it and
    // is destroyed after the other members.
    TempFolder temp;
    Tree tree = standardTree();
    std::string level1, level2, joliet;

    Images()
    {
        // The long name goes into a copy because the shared tree is also the source for level 1,
        // whose names are limited to 8.3, and for the Joliet image.
        Tree level2Tree = tree;
        level2Tree.files["DATA/A_LONGER_NAME_31_CHARS.DATA"] = "long name\n";
        level1 = makeIso(temp, tree, "-iso-level 1", "level1");
        level2 = makeIso(temp, level2Tree, "-iso-level 2", "level2");
        joliet = makeIso(temp, tree, "-iso-level 2 -J", "joliet");
    }
    // The name must be one of the output names given to makeIso above: "level1" becomes level1.iso
    // inside the temporary folder.
    wxString Path(const char* name) const { return temp / (wxString::FromUTF8(name) + L".iso"); }
};

// The function-local static is built on the first call, so the first test to run pays for the
// image tool. The reference is mutable and shared, so a change made through it would carry over
// into later tests.
Images& images()
{
    static Images shared;
    return shared;
}

// The root directory record sits at byte 156 of the volume descriptor in sector 16, and its extent
// address starts 2 bytes in, hence 158. The bytes are least significant first: 1C 00 00 00 gives
// 28. Widening to u32 before the shift keeps a top byte of 0x80 or more out of the sign bit of an
// int.
u32 rootLba(const std::string& iso)
{
    const u8* pvd = reinterpret_cast<const u8*>(iso.data()) + 16 * IsoSector;
    return u32(pvd[158]) | (u32(pvd[159]) << 8) | (u32(pvd[160]) << 16) | (u32(pvd[161]) << 24);
}

// Byte position in the image of the record named name inside the directory at lba.
size_t recordOffset(const std::string& iso, u32 lba, const std::string& name)
{
    // Only the directory's first sector is searched, so a name stored in a later sector yields
    // npos just as a missing one does.
    const size_t start = size_t(lba) * IsoSector;
    for (size_t pos = start; pos < start + IsoSector;)
    {
        const u8 length = u8(iso[pos]);
        if (length == 0)
            break;
        // Byte 32 of a record holds the identifier's length and the identifier starts at byte 33.
        // The name must be given as stored, so files need their version suffix: "SYSTEM.CNF;1",
        // but plain "DATA" for a folder.
        if (iso.compare(pos + 33, u8(iso[pos + 32]), name) == 0 && u8(iso[pos + 32]) == name.size())
            return pos;
        pos += length;
    }
    return std::string::npos;
}

class IsoFsTest : public RecordingConsoleTest
{
protected:
    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so no test indexes into an
        // empty image.
        ASSERT_FALSE(images().level1.empty()) << "genisoimage did not run";
        ASSERT_FALSE(images().level2.empty());
        ASSERT_FALSE(images().joliet.empty());
    }

    // Matches any part of a WriteLn text among the calls recorded so far, so a message from an
    // earlier mount in the same test also counts unless the record is cleared.
    bool logged(const std::wstring& text) const
    {
        for (const RecordedCall& call : recordedCalls())
            if (call.op == L"WriteLn" && call.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }
};

// A source that fails to read one sector.
class FailingSectorSource : public MemorySectorSource
{
public:
    u32 failAt;
    FailingSectorSource(std::string bytes, u32 failAt) : MemorySectorSource(std::move(bytes)), failAt(failAt)
    {
    }
    // The failing sector never reaches the base class; other sectors are served from memory as
    // usual.
    bool ReadSector(u8* dst, u32 lsn) override
    {
        if (lsn == failAt)
        {
            memset(dst, 0xCD, IsoSector); // what a failed read might leave behind
            return false;
        }
        return MemorySectorSource::ReadSector(dst, lsn);
    }
};
} // namespace

TEST_F(IsoFsTest, ListingsMatchTheIsoTool)
{
    for (const char* name : {"level1", "level2", "joliet"})
    {
        SCOPED_TRACE(name);
        MemorySectorSource source(readFile(images().Path(name)));
        const IsoFileSystem volume(source);
        const auto listing = isoinfoListing(images().Path(name));
        ASSERT_EQ(listing.size(), 6u); // "/", DATA, DATA/SUB, DEEP, MANY, HOLLOW
        ASSERT_EQ(listing.at("/DATA/MANY/").size(), 72u);

        for (const auto& folder : listing)
        {
            SCOPED_TRACE(folder.first);
            std::unique_ptr<IsoFsDirectory> dir;
            if (folder.first != "/")
            {
                // Strips the slash at both ends: "/DATA/MANY/" has 11 characters, so substr(1, 9)
                // leaves "DATA/MANY". The root has nothing left to look up, which is why it is
                // handled apart.
                const std::string path = folder.first.substr(1, folder.first.size() - 2);
                dir = std::make_unique<IsoFsDirectory>(source, volume.FindFile(wxString::FromUTF8(path)));
            }
            // The volume is itself the root directory's listing. Casting it to the base type gives
            // both branches lvalues of the same class, so the reference binds without a copy.
            const IsoFsDirectory& listed = dir ? *dir : static_cast<const IsoFsDirectory&>(volume);
            ASSERT_EQ(listed.GetCount(), int(folder.second.size()));
            for (int i = 0; i < listed.GetCount(); ++i)
            {
                const IsoDirEntry& ours = listed.GetEntry(i);
                const ListedEntry& theirs = folder.second[i];
                EXPECT_EQ(std::string(ours.name.utf8_str()), theirs.name);
                EXPECT_EQ(ours.size, theirs.size) << theirs.name;
                EXPECT_EQ(ours.lba, theirs.lba) << theirs.name;
                EXPECT_EQ(ours.IsDirectory(), theirs.directory) << theirs.name;
                EXPECT_EQ(ours.date.year, theirs.year);
                // Fatal checks, because the month is used as an index into monthNames just below.
                ASSERT_GE(ours.date.month, 1);
                ASSERT_LE(ours.date.month, 12);
                EXPECT_EQ(monthNames[ours.date.month - 1], theirs.month);
                EXPECT_EQ(ours.date.day, theirs.day);
            }
        }
    }
    // The folder of 70 files needs more than one sector of records.
    MemorySectorSource source(images().level1);
    const IsoFileSystem volume(source);
    // The 72 entries counted above are the 70 files plus the directory's own and parent records. A
    // size above one sector proves that the listing had to continue across a sector boundary.
    EXPECT_GT(volume.FindFile(L"DATA/MANY").size, IsoSector);
}

TEST_F(IsoFsTest, KindAndNamesOfEachVolume)
{
    struct Case
    {
        const char* image;
        s32 kind;
        const wchar_t* text;
        const wchar_t* longName; // present only on level 2
    };
    const Case cases[] = {
        {"level1", IsoFsKind_Iso9660, L"ISO9660", nullptr},
        {"level2", IsoFsKind_Iso9660, L"ISO9660", L"DATA/A_LONGER_NAME_31_CHARS.DATA;1"},
        {"joliet", IsoFsKind_Joliet, L"Joliet", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.image);
        // Without this, the messages of the previous image would satisfy the checks below.
        recordedCalls().clear();
        MemorySectorSource source(readFile(images().Path(c.image)));
        const IsoFileSystem volume(source);
        EXPECT_EQ(volume.GetKind(), c.kind);
        EXPECT_EQ(volume.GetKindText(), c.text);
        EXPECT_TRUE(logged(L"(IsoFS) Block 0x10: Primary partition info."));
        EXPECT_EQ(logged(L"(IsoFS) Block 0x11: Extended partition info."), c.kind == IsoFsKind_Joliet);
        // Primary names even on Joliet: upper case with the version suffix.
        EXPECT_EQ(volume.FindFile(L"SYSTEM.CNF;1").size, images().tree.files["SYSTEM.CNF"].size());
        if (c.longName)
        {
            EXPECT_EQ(volume.FindFile(c.longName).size, 10u);
        }
    }
}

TEST_F(IsoFsTest, ReadsEveryFileByPath)
{
    MemorySectorSource source(images().level2);
    const IsoFileSystem volume(source);
    for (const auto& file : images().tree.files)
    {
        const std::string& content = file.second;
        wxString path = wxString::FromUTF8(file.first) + L";1";
        if (file.first.find('.') == std::string::npos)
            path = wxString::FromUTF8(file.first) + L".;1";
        SCOPED_TRACE(file.first);

        IsoFsFileReader whole(volume, path);
        ASSERT_EQ(whole.GetLength(), content.size());
        // The extra 100 bytes make the request longer than the file, so the read has to stop at
        // the end, and they keep &got[0] valid for an empty file.
        std::string got(content.size() + 100, '\x55');
        EXPECT_EQ(whole.Read(&got[0], s32(got.size())), s32(content.size()));
        got.resize(content.size());
        EXPECT_TRUE(got == content);
        EXPECT_EQ(whole.Read(&got[0], 10), 0);
        EXPECT_THROW(whole.ReadByte(), Exception::EndOfStream);

        // Bytes and odd-sized pieces across sector ends give the same bytes.
        IsoFsFileReader pieces(volume, path);
        std::string again;
        // Every third step uses ReadByte, the others take the next size from here. Seven sizes
        // against a cycle of three means each size gets its turn in a long file: -5 is skipped at
        // i = 5 but used at i = 12.
        const s32 sizes[] = {1, 7, 2048, 3000, 0, -5, 2041};
        for (size_t i = 0; again.size() < content.size(); ++i)
        {
            if (i % 3 == 2)
            {
                again += char(pieces.ReadByte());
                continue;
            }
            char piece[4096];
            // A size of 0 or less has to return 0; a negative result would turn into a huge length
            // in the append below. The buffer must stay larger than the biggest size, 3000.
            const s32 n = pieces.Read(piece, sizes[i % 7]);
            again.append(piece, size_t(n));
        }
        EXPECT_TRUE(again == content);
        EXPECT_EQ(pieces.GetPosition(), content.size());
    }
}

TEST_F(IsoFsTest, PathLookups)
{
    MemorySectorSource source(images().level1);
    const IsoFileSystem volume(source);

    struct Found
    {
        const wchar_t* path;
        u32 size;
    };
    // These cover a device prefix, backslashes, a leading separator and a doubled one, all of
    // which must lead to the same entries as the plain path.
    const Found found[] = {
        {L"SYSTEM.CNF;1", u32(images().tree.files["SYSTEM.CNF"].size())},
        {L"cdrom0:\\SYSTEM.CNF;1", u32(images().tree.files["SYSTEM.CNF"].size())},
        {L"\\DATA\\SUB\\DEEP\\NOTE.TXT;1", 7},
        {L"/DATA/SUB/DEEP/NOTE.TXT;1", 7},
        {L"DATA//SUB/EXACT.BIN;1", 2 * IsoSector},
    };
    for (const Found& f : found)
        EXPECT_EQ(volume.FindFile(f.path).size, f.size) << wxString(f.path).utf8_str();

    // A path ending at a folder gives a default entry.
    const IsoDirEntry none = volume.FindFile(L"DATA/");
    EXPECT_TRUE(none.name.empty());
    EXPECT_EQ(none.lba, 0u);
    EXPECT_EQ(none.size, 0u);

    struct Missing
    {
        const wchar_t* path;
        const wchar_t* streamName;
    };
    // Lookups are case-sensitive and need the version suffix. The exception names the component
    // that was not found, such as "NOPE", except where a plain file stands in a folder's place.
    const Missing missing[] = {
        {L"system.cnf;1", L"system.cnf;1"},
        {L"SYSTEM.CNF", L"SYSTEM.CNF"},
        {L"NOPE/SYSTEM.CNF;1", L"NOPE"},
        {L"DATA/SUB/DEEP/GONE.TXT;1", L"GONE.TXT;1"},
        // VIDEO_TS here is a plain file: the whole path is named.
        {L"VIDEO_TS.;1/VIDEO_TS.IFO;1", L"VIDEO_TS.;1/VIDEO_TS.IFO;1"},
        {L"SYSTEM.CNF;1/X;1", L"SYSTEM.CNF;1/X;1"},
    };
    for (const Missing& m : missing)
    {
        try
        {
            volume.FindFile(m.path);
            ADD_FAILURE() << "found " << wxString(m.path).utf8_str();
        }
        catch (const Exception::FileNotFound& ex)
        {
            EXPECT_EQ(ex.StreamName, m.streamName);
        }
    }

    // The path form mounts its own volume.
    IsoFsFileReader reader(source, L"cdrom0:\\DATA\\SUB\\DEEP\\NOTE.TXT;1");
    EXPECT_EQ(reader.ReadLine(), "a note");
    EXPECT_THROW(IsoFsFileReader(source, L"PSX.EXE;1"), Exception::FileNotFound);
}

TEST_F(IsoFsTest, ReadLineAndEmptyFiles)
{
    MemorySectorSource source(images().level1);
    const IsoFileSystem volume(source);

    IsoFsFileReader cnf(volume, L"SYSTEM.CNF;1");
    EXPECT_EQ(cnf.ReadLine(), "BOOT2 = cdrom0:\\SLUS_123.45;1");
    EXPECT_EQ(cnf.ReadLine(), ""); // the LF after the CR
    EXPECT_EQ(cnf.ReadLine(), "VER = 1.00");
    // CR and LF each end a line, so a CRLF pair yields an extra empty line, which is consumed here
    // to reach the next setting.
    cnf.ReadLine();
    EXPECT_EQ(cnf.ReadLine(), "VMODE = NTSC");
    cnf.ReadLine();
    EXPECT_EQ(cnf.ReadLine(), ""); // quietly at the end
    EXPECT_TRUE(cnf.IsEof());

    // A file of size 0 reads no sector at all.
    const IsoDirEntry empty = volume.FindFile(L"DATA/EMPTY.BIN;1");
    // Taken after the lookup, since mounting and FindFile read sectors of their own.
    const u32 readsBefore = source.reads;
    IsoFsFileReader reader(empty, source);
    EXPECT_EQ(source.reads, readsBefore);
    char byte;
    EXPECT_EQ(reader.Read(&byte, 1), 0);
    EXPECT_THROW(reader.ReadByte(), Exception::EndOfStream);
    EXPECT_EQ(reader.ReadLine(), "");

    // Copies read on their own.
    IsoFsFileReader first(volume, L"SYSTEM.CNF;1");
    first.ReadLine();
    IsoFsFileReader copy = first;
    // Both must return the empty line between CR and LF. With a shared position one call would get
    // "" and the other "VER = 1.00".
    EXPECT_EQ(copy.ReadLine(), first.ReadLine());
}

TEST_F(IsoFsTest, DescriptorScans)
{
    // No "CD001" at sector 16.
    {
        MemorySectorSource source(images().level1);
        // Byte 0 of a descriptor is its type and the identifier "CD001" starts at byte 1, so this
        // turns it into "XD001".
        source.Sector(16)[1] = 'X';
        try
        {
            const IsoFileSystem volume(source);
            ADD_FAILURE() << "mounted";
        }
        catch (const Exception::FileNotFound& ex)
        {
            EXPECT_EQ(ex.StreamName, L"IsoFileSystem");
            EXPECT_EQ(ex.DiagMsg(), L"IsoFS could not find the root directory on the ISO image.");
        }
        EXPECT_TRUE(logged(L"(IsoFS) Invalid partition descriptor encountered at block 0x10: 'XD001"));
    }
    // A file that is no disc image: its bytes are shown escaped, never raw.
    {
        MemorySectorSource source(images().level1);
        // The first byte is the type and is not part of the logged text. The backslash must itself
        // come out as \x5c, or image bytes could imitate an escape; the single quote is printable
        // and stays as it is.
        const u8 bytes[] = {0x01, 'A', 0x1b, '\\', 0xff, 0x7f, '\'', 0};
        memcpy(source.Sector(16), bytes, sizeof bytes);
        // Braces are needed: IsoFileSystem(source) as a statement would declare a new variable
        // called source instead of mounting this one.
        EXPECT_THROW(IsoFileSystem{source}, Exception::FileNotFound);
        EXPECT_TRUE(logged(L"encountered at block 0x10: 'A\\x1b\\x5c\\xff\\x7f''")) << "escaped";
    }
    // Descriptors without end on a disc of every size: the scan is bounded.
    {
        // Whatever sector is asked for, the answer is a valid descriptor of type 0 and never a
        // terminator, so only the scan's own limit can end it.
        struct EndlessBootRecords : SectorSource
        {
            u32 count;
            u32 reads = 0;
            explicit EndlessBootRecords(u32 count) : count(count) {}
            u32 GetSectorCount() override { return count; }
            bool ReadSector(u8* dst, u32) override
            {
                reads++;
                memset(dst, 0, IsoSector);
                // The explicit length is required because the literal begins with a zero byte,
                // which string functions would take as its end.
                memcpy(dst, "\0CD001\1", 7);
                return true;
            }
        };
        for (u32 count : {0u, 0xFFFFFFFFu})
        {
            EndlessBootRecords source(count);
            EXPECT_THROW(IsoFileSystem volume(source), Exception::FileNotFound);
            // A ceiling rather than the exact limit, so the scan's bound may change below it
            // without breaking the test.
            EXPECT_LE(source.reads, 300u);
        }
        EXPECT_TRUE(logged(L"(IsoFS) No descriptor set terminator found up to block"));
    }
    // ... and on a disc that ends first.
    {
        std::string iso = images().level1.substr(0, 40 * IsoSector);
        MemorySectorSource source(iso);
        // Fills sectors 16 to 39, everything from the first descriptor to the end of the disc.
        // That is 40 - 16 = 24 sectors, the most reads allowed below.
        for (u32 lsn = 16; lsn < 40; ++lsn)
        {
            memset(source.Sector(lsn), 0, IsoSector);
            memcpy(source.Sector(lsn), "\0CD001", 6); // boot records only
        }
        EXPECT_THROW(IsoFileSystem volume(source), Exception::FileNotFound);
        EXPECT_LE(source.reads, 24u);
    }
    // A read failure ends the scan; what the failed read left is not taken as a descriptor.
    {
        // The primary descriptor in sector 16 has been read by then, so the root is known and the
        // mount succeeds. When sector 16 itself fails, as in the next block, there is no root and
        // mounting throws.
        FailingSectorSource source(images().level1, 17);
        const IsoFileSystem volume(source);
        EXPECT_TRUE(logged(L"(IsoFS) Cannot read the partition descriptor at block 0x11."));
        EXPECT_GE(volume.GetCount(), 3);
    }
    {
        FailingSectorSource source(images().level1, 16);
        EXPECT_THROW(IsoFileSystem volume(source), Exception::FileNotFound);
    }
}

TEST_F(IsoFsTest, HostileDirectoriesGiveErrors)
{
    const std::string& iso = images().level1;
    const u32 root = rootLba(iso);
    // Start of the root's directory record. Adding 2 reaches its extent address and adding 10 its
    // size in bytes.
    const size_t rootInPvd = 16 * IsoSector + 156;
    const size_t cnf = recordOffset(iso, root, "SYSTEM.CNF;1");
    const size_t data = recordOffset(iso, root, "DATA");
    // Fatal, because the damage below indexes the image with these offsets.
    ASSERT_NE(cnf, std::string::npos);
    ASSERT_NE(data, std::string::npos);

    struct Case
    {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    // Each change must make the mount itself fail. With a root size of 80, for example, the self
    // and parent records take 34 bytes each, and the third, starting at 68, has only 12 bytes
    // left. Cutting the image to root * IsoSector keeps the descriptors but makes the root the
    // first absent sector.
    const Case cases[] = {
        {"root size beyond any directory",
         [&](std::string& img) { putLE32((u8*)&img[rootInPvd + 10], 0xFFFFFFF0); }},
        {"root past the end of the disc",
         [&](std::string& img) { putLE32((u8*)&img[rootInPvd + 2], 0x7FFFFFF0); }},
        {"record longer than the directory",
         [&](std::string& img) { putLE32((u8*)&img[rootInPvd + 10], 80); }},
        {"record too short", [&](std::string& img) { img[cnf] = 5; }},
        {"record running off the sector's end",
         [&](std::string& img)
         {
             putLE32((u8*)&img[rootInPvd + 10], 2048);
             img[cnf] = char(255);
             // Fills from just after the length byte to the sector's end: at offset 100 that is
             // 2048 - 100 - 1 = 1947 bytes. If the 255-byte record still fits, the walk goes on
             // through the fill, where each length reads as 0x41, or 65, towards the end.
             memset(&img[cnf + 1], 0x41, 2048 - (cnf % 2048) - 1);
         }},
        {"disc cut before the root", [&](std::string& img) { img.resize(root * IsoSector); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps the damage from adding up and the offsets found in the
        // intact image valid.
        std::string img = iso;
        c.damage(img);
        MemorySectorSource source(img);
        EXPECT_THROW(IsoFileSystem volume(source), Exception::BadStream);
    }

    // A subfolder's entry with an absurd size fails when it is entered, not before.
    {
        std::string img = iso;
        putLE32((u8*)&img[data + 10], 0xFFFFFFFF);
        MemorySectorSource source(img);
        const IsoFileSystem volume(source);
        EXPECT_THROW(volume.FindFile(L"DATA/BIG.BIN;1"), Exception::BadStream);
        EXPECT_EQ(volume.FindFile(L"SYSTEM.CNF;1").name, L"SYSTEM.CNF;1");
    }
    // An identifier longer than its record is cut at the record's end.
    {
        std::string img = iso;
        // Changes only the identifier's length; the record's own length stays and sets the limit.
        img[cnf + 32] = char(200);
        MemorySectorSource source(img);
        const IsoFileSystem volume(source);
        const u32 length = u8(img[cnf]);
        bool seen = false;
        for (const IsoDirEntry& entry : volume.GetEntries())
        {
            if (entry.name.StartsWith(L"SYSTEM.CNF;1"))
            {
                seen = true;
                // The 12-character name needs 33 + 12 = 45 bytes, padded to an even 46, so the cut
                // leaves 46 - 33 = 13 characters: the name plus the pad byte. That extra character
                // is why StartsWith is used above and why the exact lookup below fails.
                EXPECT_EQ(entry.name.length(), length - 33);
            }
        }
        EXPECT_TRUE(seen);
        EXPECT_THROW(volume.FindFile(L"SYSTEM.CNF;1"), Exception::FileNotFound);
    }
}

TEST_F(IsoFsTest, LoopsAndTruncatedFiles)
{
    const std::string& iso = images().level1;
    MemorySectorSource plain(iso);
    const IsoFileSystem plainVolume(plain);
    const IsoDirEntry sub = plainVolume.FindFile(L"DATA/SUB");
    const size_t deep = recordOffset(iso, sub.lba, "DEEP");
    ASSERT_NE(deep, std::string::npos);

    // DEEP pointing back at its parent: every path through the loop still ends.
    {
        std::string img = iso;
        // Only the little-endian copies of address and size are patched, so the test relies on the
        // reader using those. DEEP now lists SUB's content: EXACT.BIN is found at any depth, while
        // NOTE.TXT, held in the real DEEP, is out of reach. Each path component takes one step, so
        // the path's length bounds the walk.
        putLE32((u8*)&img[deep + 2], sub.lba);
        putLE32((u8*)&img[deep + 10], sub.size);
        MemorySectorSource source(img);
        const IsoFileSystem volume(source);
        EXPECT_EQ(volume.FindFile(L"DATA/SUB/DEEP/DEEP/DEEP/EXACT.BIN;1").size, 2 * IsoSector);
        EXPECT_THROW(volume.FindFile(L"DATA/SUB/DEEP/DEEP/NOTE.TXT;1"), Exception::FileNotFound);
    }
    // A file whose extent runs off a cut disc fails at the first missing sector.
    {
        const IsoDirEntry big = plainVolume.FindFile(L"DATA/BIG.BIN;1");
        // Keeps sectors up to big.lba + 2, the first three of the file. Mounting and lookup still
        // work only because the directories lie before the cut.
        MemorySectorSource source(iso.substr(0, size_t(big.lba + 3) * IsoSector));
        const IsoFileSystem volume(source);
        IsoFsFileReader reader(volume, L"DATA/BIG.BIN;1");
        std::string got(big.size, '\0');
        // The buffer is inspected after the throw, so the reader must deliver sectors in order
        // before it reaches the missing one.
        EXPECT_THROW(reader.Read(&got[0], s32(big.size)), Exception::BadStream);
        // The three sectors that exist were delivered.
        EXPECT_EQ(got.compare(0, 3 * IsoSector, images().tree.files["DATA/BIG.BIN"], 0, 3 * IsoSector), 0);
    }
}
