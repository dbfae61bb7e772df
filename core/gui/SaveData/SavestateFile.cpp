/*
 * Reads and writes savestates as a gzip stream of a signature, a version word and then the raw
 * state buffer. A load opens a reader, has the header checked and then reads the body, in that
 * order, since the stream is only read forwards. A save compresses into a temporary beside the
 * destination, closes and syncs it, and renames it into place, so an interrupted save leaves the
 * previous savestate as it was. Failures leave as exceptions, and unwinding closes the stream. The
 * mutex defined here is not taken by these functions; their callers hold it.
 */
#include "SavestateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <ctime>

#include "System/PluginErrors.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"
#include "Utilities/Translation.h"

Threading::Mutex SavestateFileMutex;

namespace
{
// With its terminating zero the text fills 16 bytes, the size of the signature field; the
// terminator is written and compared too.
const char SavestateSignature[] = "TAVRO Savestate";
constexpr int GzipBufferSize = 0x100000;
constexpr int WriteChunkSize = 0x64000;
constexpr int ReadStepSize = 0x100000;
constexpr int InitialLoadBufferSize = 0x800000;

void sleepMs(int ms)
{
    // The whole delay goes into the nanosecond field, which must stay below one second, so ms has
    // to be under 1000; 2 ms become 2,000,000 ns.
    const timespec ts{0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}

// The data must be on the disk before the rename makes it the destination, or a crash can leave
// a renamed but empty file.
bool syncFile(const char* path)
{
    // A read-only descriptor is enough, because fsync flushes the file's data whichever descriptor
    // wrote it. The writer must have closed its stream first, or bytes still in zlib's buffer are
    // missed.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// The rename changes the folder, not the file, so the folder needs a sync of its own. A failure is
// ignored: the new file is already in place by then.
void syncParentFolder(const wxString& file)
{
    // BeforeLast gives an empty string when there is no slash, so a bare file name syncs the
    // current directory.
    wxString folder = file.BeforeLast(L'/');
    if (folder.empty())
        folder = L".";
    const int fd = open(folder.mb_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync(fd);
        close(fd);
    }
}
} // namespace

void WriteSavestateHeader(SavestateOutStream& stream)
{
    // CheckSavestateHeader reads the same 16 + 4 bytes in the same order, so both must change
    // together.
    stream.Write(SavestateSignature, sizeof(SavestateSignature));
    const u32 version = SavestateStream::Version;
    stream.Write(&version, sizeof(version));
}

// --------------------------------------------------------------------------------------
//  Reading
// --------------------------------------------------------------------------------------

SavestateGzipReader::SavestateGzipReader(const wxString& filename) : m_filename(filename)
{
    m_gzfp = gzopen(filename.mb_str(), "rb");
    if (!m_gzfp)
        throw Exception::CannotCreateStream(m_filename).SetDiagMsg(L"Cannot open file for reading.");
    // zlib accepts a buffer size only before the first read.
    gzbuffer(m_gzfp, GzipBufferSize);
}

SavestateGzipReader::~SavestateGzipReader()
{
    if (m_gzfp)
        gzclose(m_gzfp);
}

// gzread returns fewer bytes than asked for at the end of the stream and -1 on damaged data, hence
// the two exceptions.
int SavestateGzipReader::Read(void* data, int size)
{
    const int result = gzread(m_gzfp, data, static_cast<unsigned>(size));
    if (result == -1)
        throw Exception::BadStream(m_filename)
            .SetDiagMsg(L"Data read failed: Invalid or corrupted gzip archive.")
            .SetUserMsg(GetTranslation(L"Data read failed: Invalid or corrupted gzip archive."));
    if (result < size)
        throw Exception::EndOfStream(m_filename);
    return result;
}

// A file shorter than the header leaves as EndOfStream from Read, which UnzipStateFromDisk turns
// into its own message.
void CheckSavestateHeader(SavestateGzipReader& reader)
{
    char signature[16] = {};
    reader.Read(signature, sizeof(signature));
    // zlib passes a file that is not gzip through unchanged, so plain files also end up at this
    // comparison.
    if (memcmp(signature, SavestateSignature, sizeof(SavestateSignature)) != 0)
        throw Exception::SaveStateLoadError(reader.GetStreamName())
            .SetDiagMsg(L"Unrecognized file signature while loading savestate.")
            .SetUserMsg(GetTranslation(
                L"This is not a valid TAVRO savestate, or is from an older unsupported version of TAVRO."));

    u32 version = 0;
    reader.Read(&version, sizeof(version));
    if (version > SavestateStream::Version)
        throw Exception::SaveStateLoadError(reader.GetStreamName())
            .SetDiagMsg(wxString::Format(
                L"Savestate uses an unknown (future?!) savestate version.\n(TAVRO ver=%x, state ver=%x)",
                SavestateStream::Version, version))
            .SetUserMsg(
                GetTranslation(L"Cannot load this savestate. The state is an unsupported version, likely "
                               L"created by a newer edition of TAVRO."));
    // The upper 16 bits must match, while the lower 16 may be older. If the build's version were
    // 0x00020005, a state of 0x00020003 would load, 0x00020006 would fail the test above and
    // 0x00010009 this one.
    if ((version >> 16) != (SavestateStream::Version >> 16))
        throw Exception::SaveStateLoadError(reader.GetStreamName())
            .SetDiagMsg(wxString::Format(
                L"Savestate uses an unsupported or unknown savestate version.\n(TAVRO ver=%x, state ver=%x)",
                SavestateStream::Version, version))
            .SetUserMsg(
                GetTranslation(L"Cannot load this savestate.  The state is from an incompatible edition of "
                               L"TAVRO that is either newer than this version, or is no longer supported."));
}

u32 ReadSavestateBody(SavestateGzipReader& reader, SafeArray<u8>& buffer, Threading::pxThread* cancelTest)
{
    if (buffer.GetLength() < InitialLoadBufferSize)
        buffer.ExactAlloc(InitialLoadBufferSize);
    u32 count = 0;
    try
    {
        // There is no break: the loop ends through EndOfStream even when the length is an exact
        // multiple of the step, because the next read then gets 0 bytes. BadStream passes through
        // to the caller.
        while (true)
        {
            // With 8 MiB read, 8 + 1 exceeds 8, so the buffer grows to 9 MiB, and by one step each
            // time after that.
            if (count + ReadStepSize > static_cast<u32>(buffer.GetLength()))
                buffer.ExactAlloc(static_cast<int>(count + ReadStepSize));
            // The state loader reads the whole buffer: behind a short last read it must find zeros,
            // not what the memory held before (or never held).
            std::memset(buffer.GetPtr(static_cast<int>(count)), 0, ReadStepSize);
            reader.Read(buffer.GetPtr(static_cast<int>(count)), ReadStepSize);
            count += ReadStepSize;
            if (cancelTest)
                cancelTest->TestCancel();
        }
    }
    catch (Exception::EndOfStream&)
    {
        // The short last read has placed its bytes; a cut stream is left to the state loader's own
        // checks, over zeros from there to the buffer's end.
        const u32 stepEnd = count + ReadStepSize;
        // A 2.5 MiB body ends in its third step with count at 2 MiB. That step was zeroed before
        // its read, so what remains to be cleared runs from 3 MiB to the buffer's end.
        const u32 length = static_cast<u32>(buffer.GetLength());
        if (stepEnd < length)
            std::memset(buffer.GetPtr(static_cast<int>(stepEnd)), 0, length - stepEnd);
    }
    return count;
}

// --------------------------------------------------------------------------------------
//  Writing
// --------------------------------------------------------------------------------------

namespace
{
class GzipOutStream : public SavestateOutStream
{
public:
    gzFile gzfp = nullptr;
    // The destination's name, so that errors name the savestate and not its temporary.
    wxString name;

    explicit GzipOutStream(const wxString& file) : name(file) {}
    // Closes the file when an exception cuts the write short; the normal path closes it itself and
    // clears gzfp.
    ~GzipOutStream() override
    {
        if (gzfp)
            gzclose(gzfp);
    }
    int Write(const void* data, int size) override
    {
        // gzwrite returns 0 on an error but also for a size of 0, so an empty write would throw as
        // well.
        const int result = gzwrite(gzfp, data, static_cast<unsigned>(size));
        if (result == 0)
            throw Exception::BadStream(name).SetDiagMsg(L"Write to zip file failed.");
        return result;
    }
    wxString GetStreamName() const override { return name; }
};
} // namespace

void RemoveStaleSavestateTemporary(const wxString& file)
{
    const wxString tempfile(file + L".tmp");
    // lstat does not follow links, so a symbolic link of that name is left alone.
    struct stat info;
    // Only a file: anything else of that name is not a writer's.
    if (::lstat(tempfile.mb_str(), &info) == 0 && S_ISREG(info.st_mode))
        ::unlink(tempfile.mb_str());
}

void WriteSavestateFile(const wxString& file, const SafeArray<u8>& buffer,
                        void (*writeHeader)(SavestateOutStream&), Threading::pxThread* pacing)
{
    RemoveStaleSavestateTemporary(file);
    const wxString tempfile(file + L".tmp");
    const wxCharBuffer tempPath(tempfile.mb_str());
    // A write that does not reach the rename (an error, a full disk, a cancellation) takes its
    // temporary with it. Declared before the stream, so the file is closed first.
    struct TemporaryFile
    {
        const char* path;
        bool keep = false;
        ~TemporaryFile()
        {
            if (!keep)
                ::unlink(path);
        }
    } temporary{tempPath.data()};
    GzipOutStream out(file);
    out.gzfp = gzopen(tempPath, "wb");
    if (!out.gzfp)
    {
        temporary.keep = true; // not created: whatever has the name is not ours
        throw Exception::CannotCreateStream(file);
    }
    // Level 1 is zlib's fastest compression. The buffer size has to be set before the header,
    // which is the first write.
    gzsetparams(out.gzfp, 1, Z_FILTERED);
    gzbuffer(out.gzfp, GzipBufferSize);

    if (writeHeader)
        writeHeader(out);

    // A buffer of 1,000,000 bytes goes out as 409,600, 409,600 and 180,800; an empty one adds
    // nothing after the header.
    const int length = buffer.GetLength();
    int curidx = 0;
    while (curidx < length)
    {
        const int thisBlockSize = std::min(WriteChunkSize, length - curidx);
        if (gzwrite(out.gzfp, buffer.GetPtr(curidx), static_cast<unsigned>(thisBlockSize)) < thisBlockSize)
            throw Exception::BadStream(file).SetDiagMsg(L"Write to zip file failed.");
        curidx += thisBlockSize;
        if (pacing)
        {
            // A state of 40,960,000 bytes makes 100 chunks, so the pauses add about 200 ms to the
            // save.
            sleepMs(2);
            pacing->TestCancel();
        }
    }

    // gzclose writes the last buffered data: a full disk may show only here.
    const int closed = gzclose(out.gzfp);
    // gzclose frees the handle even when it reports an error, so the stream's destructor must not
    // see it again.
    out.gzfp = nullptr;
    if (closed != Z_OK || !syncFile(tempPath))
        throw Exception::BadStream(file).SetDiagMsg(L"Write to zip file failed.");

    // The temporary lies in the destination's folder, so the rename replaces the old file in one
    // step. Afterwards the temporary name no longer exists and there is nothing to remove.
    if (rename(tempPath, file.mb_str()) == 0)
        temporary.keep = true;
    else
        throw Exception::BadStream(file)
            .SetDiagMsg(L"Failed to move or copy the temporary archive to the destination filename.")
            .SetUserMsg(
                GetTranslation(L"The savestate was not properly saved. The temporary file was created "
                               L"successfully but could not be moved to its final resting place."));
    syncParentFolder(file);
}
