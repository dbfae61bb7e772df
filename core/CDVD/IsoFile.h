#pragma once

#include <memory>
#include <vector>

#include "Utilities/Types.h"

class ImageStream;

// What probing made of an image; IsoMedia_DualLayerDvd is never detected here.
enum IsoMediaType : s32
{
    IsoMedia_Illegal = 0,
    IsoMedia_Cd = 1,
    IsoMedia_Dvd = 2,
    IsoMedia_AudioCd = 3,
    IsoMedia_DualLayerDvd = 4,
};

// "CD", "DVD", ...; "illegal media" for any value without a name.
const wxChar* isoMediaTypeName(s32 type);

enum IsoFileFlags : s32
{
    IsoFlag_BlockDump = 0x04,   // a "BDV2" file: only the recorded blocks, each with its number
    IsoFlag_WritingDump = 0x20, // a headerless ".dump" being written
};

// A disc-image file: a plain image (possibly split over up to eight files) or a "BDV2" block
// dump, read one block at a time; or a headerless block dump being written.
//
// A read fills the caller's buffer with block-offset zero bytes followed by block-size bytes of
// the block, so the user data of every layout that probing finds starts at byte 24. Callers
// provide SectorBufferSize bytes.
class isoFile
{
public:
    static const u32 MaxParts = 8;
    static const u32 SectorBufferSize = 2448;

    struct Part
    {
        u32 FirstBlock = 0;
        u32 LastBlock = 0;
        wxString Filename;
        std::unique_ptr<ImageStream> Stream;
    };

    isoFile();
    virtual ~isoFile();
    isoFile(const isoFile&) = delete;
    isoFile& operator=(const isoFile&) = delete;

    // Opens an image for reading and works out its layout; throws a stream exception naming the
    // file and the reason when it is missing, a folder, not a disc image (no volume descriptor) or
    // shorter than its volume, or cannot be opened or read.
    void Open(const wxString& filename);
    // Whether the file looks like a disc image, without reading a dump's index.
    bool Probe(const wxString& filename);

    // Creates (empties) a headerless dump file.
    void Create(const wxString& filename);
    // Fixes the layout of the dump being written; nothing goes to the file.
    void WriteDumpHeader(u32 blockSize, u32 blocks);
    // Writes block-size bytes from buffer + block offset as block lsn of the dump.
    void WriteBlock(const u8* src, u32 lsn);

    void ReadBlock(u8* dst, u32 lsn);

    bool IsOpened() const;
    void Close();

    const wxString& GetFilename() const { return m_filename; }
    u32 GetPartCount() const { return m_numparts; }
    const Part& GetPart(u32 index) const { return m_parts[index]; }
    s32 GetMediaType() const { return m_type; }
    s32 GetFlags() const { return m_flags; }
    s32 GetOffset() const { return m_offset; }
    s32 GetBlockOffset() const { return m_blockofs; }
    u32 GetBlockSize() const { return m_blocksize; }
    u32 GetBlockCount() const { return m_blocks; }

protected:
    wxString m_filename;
    u32 m_numparts = 0;
    Part m_parts[MaxParts];

    s32 m_type = IsoMedia_Illegal;
    s32 m_flags = 0;
    s32 m_offset = 0;
    s32 m_blockofs = 0;
    u32 m_blocksize = 0;
    u32 m_blocks = 0;
    // The blocks the primary volume descriptor says the volume holds; 0 when not read.
    u32 m_volumeBlocks = 0;

    // Block number of every record of a "BDV2" file in file order, and the record numbers
    // sorted by block number (first record first) for the look-up.
    std::vector<u32> m_dtable;
    std::vector<u32> m_dtableByBlock;

    std::unique_ptr<ImageStream> m_outstream;

    bool DetectFormat(bool readIndex);

private:
    void openFirstPart(const wxString& filename);
    void openImage(const wxString& filename);
    bool dumpHeaderInRange() const;
    bool probeCd001();
    void readDumpIndex();
    void findParts();
    void openPart(Part& part, const wxString& filename);
    void readPart(const Part& part, s64 pos, u8* dst, u32 count);
    // The record holding block lsn, or -1.
    s64 findDumpRecord(u32 lsn) const;
};
