#pragma once

// Savestate files: a gzip stream holding a 20-byte header and then the state buffer. Writers run
// on threads of their own and replace the destination only once the whole new file is on disk;
// SavestateFileMutex keeps writers apart and makes a load wait for the writes before it.

#include "Utilities/Mutex.h"
#include "Utilities/SafeArray.h"
#include "Utilities/Threading.h"

#include <memory>

#include <zlib.h>

struct SavestateFileHeader
{
    char signature[16];
    u32 version; // little-endian
};
static_assert(sizeof(SavestateFileHeader) == 20);

extern Threading::Mutex SavestateFileMutex;

class SavestateOutStream
{
public:
    virtual ~SavestateOutStream() = default;
    virtual int Write(const void* data, int size) = 0;
    virtual wxString GetStreamName() const = 0;
};

void WriteSavestateHeader(SavestateOutStream& stream);

// The input side of a load: the gzip file, opened by the constructor.
class SavestateGzipReader
{
protected:
    wxString m_filename;
    gzFile m_gzfp = nullptr;

public:
    explicit SavestateGzipReader(const wxString& filename);
    virtual ~SavestateGzipReader();
    SavestateGzipReader(const SavestateGzipReader&) = delete;
    SavestateGzipReader& operator=(const SavestateGzipReader&) = delete;

    // Exactly size bytes, else Exception::EndOfStream (the bytes that were there are in data) or,
    // on a gzip error, Exception::BadStream.
    virtual int Read(void* data, int size);
    virtual wxString GetStreamName() const { return m_filename; }
};

// Returns when the file may be loaded; throws Exception::SaveStateLoadError otherwise.
void CheckSavestateHeader(SavestateGzipReader& reader);

// The caller holds SavestateFileMutex. Reads the rest of the stream after a checked header into
// the buffer (1 MiB steps, growing by 1 MiB from 8 MiB); the buffer's length ends up at least the
// bytes read. Returns the bytes read.
u32 ReadSavestateBody(SavestateGzipReader& reader, SafeArray<u8>& buffer,
                      Threading::pxThread* cancelTest = nullptr);

// The caller holds SavestateFileMutex: a "<file>.tmp" that is a plain file is then what a killed
// writer left, and is removed.
void RemoveStaleSavestateTemporary(const wxString& file);

// The whole load of a file into the emulation thread ("VM_UnzipFromDisk"); clears a stale
// temporary of the file first.
void UnzipStateFromDisk(const wxString& filename);

// Writes the file through "<file>.tmp": the header, the buffer in chunks of 409,600 bytes, the
// data flushed to disk, then one rename over the destination, which until then stays as it was.
// With a writer thread given, each chunk is followed by a 2 ms pause and a cancellation test. A
// write that fails or is cancelled removes its temporary; one left by an earlier writer that was
// killed is removed first.
void WriteSavestateFile(const wxString& file, const SafeArray<u8>& buffer,
                        void (*writeHeader)(SavestateOutStream&) = WriteSavestateHeader,
                        Threading::pxThread* pacing = nullptr);

// A save's writer thread: owns the state buffer, counts as a pending save of the application
// while it writes, and holds SavestateFileMutex from its begin to its end.
class StateWriterThread : public Threading::pxThread
{
    typedef Threading::pxThread _parent;

protected:
    wxString m_filename;
    std::unique_ptr<SafeArray<u8>> m_buf;
    void (*m_writeHeaderMethod)(SavestateOutStream&) = WriteSavestateHeader;
    bool m_pendingSaveFlag = false;

public:
    StateWriterThread(const wxString& file, SafeArray<u8>* srcdata);
    ~StateWriterThread() override;
    wxString GetStreamName() const { return m_filename; }
};

class GzipStateWriter : public StateWriterThread
{
    typedef StateWriterThread _parent;

public:
    GzipStateWriter(const wxString& file, SafeArray<u8>* srcdata) : StateWriterThread(file, srcdata) {}
    ~GzipStateWriter() override;

protected:
    void RunThreadTask() override;
    void OnThreadEnd() override;
};

class GzipWriterThread : public GzipStateWriter
{
    typedef GzipStateWriter _parent;

protected:
    bool m_holdsFileLock = false; // SavestateFileMutex, taken on the writer's own thread

public:
    GzipWriterThread(const wxString& file, SafeArray<u8>* srcdata) : GzipStateWriter(file, srcdata) {}
    ~GzipWriterThread() override;

protected:
    void OnThreadBegin() override;
    void OnThreadEnd() override;
};
