#pragma once

// Redirection of the process's standard output or standard error into the console: the stream's
// descriptor is replaced with the write end of a pipe, and a reader thread writes what arrives
// through ConsoleWriter::WriteStdout in the stream's colour (0 output, 2 error).

#include <cstdio>
#include <memory>
#include <string>

#include "Utilities/Console.h"
#include "Utilities/Threading.h"

class StdStreamPipe;

class PipeReaderThread : public Threading::pxThread
{
public:
    // Bytes asked for per read; small reads gather what else waits up to this size.
    static constexpr int BufferSize = 2048;

    PipeReaderThread(StdStreamPipe& owner, const int& readPipe, ConsoleColor color, bool isStderr);
    ~PipeReaderThread() override;

protected:
    void RunThreadTask() override;
    void OnThreadEnd() override;

private:
    StdStreamPipe& m_owner;
    const int& m_readPipe;
    ConsoleColor m_color;
    // The tail of a UTF-8 sequence cut by the end of a read, joined to the next one.
    std::string m_pending;

    void writeBytes(const char* data, size_t length);
};

class StdStreamPipe
{
public:
    // The Windows standard-handle ids, kept as the record's identity: -11 output, -12 error.
    int StdHandleId;
    FILE* Stream;
    // A copy of the stream's original descriptor, put back by the clean-up.
    int SavedStream = -1;
    int ReadPipe = -1;
    int WritePipe = -1;

private:
    // Before the reader: it restores the stream through them until it has ended.
    Threading::Mutex m_restoreLock;
    bool m_restored = false;

public:
    PipeReaderThread Reader;

    // Redirects stdout or stderr (the other streams are refused); throws on failure, leaving the
    // stream as it was.
    explicit StdStreamPipe(FILE* stream);
    ~StdStreamPipe();
    StdStreamPipe(const StdStreamPipe&) = delete;
    StdStreamPipe& operator=(const StdStreamPipe&) = delete;

    int StreamDescriptor() const { return StdHandleId == -12 ? 2 : 1; }
    const char* StreamName() const { return StdHandleId == -12 ? "STDERR" : "STDOUT"; }

    // Puts the original descriptor back; later calls do nothing. The reader calls it when it ends
    // on its own, so writers never fill a pipe that nobody reads.
    void RestoreStream();

private:
    void cleanUp();
};

// Creates and starts the redirection of stdout or stderr; on failure logs the error and returns
// null (the stream stays as it was).
std::unique_ptr<StdStreamPipe> StdRedirect_Create(FILE* stream);

// Sleeps, then is a cancellation point of the calling thread.
void pxThread_SleepCancelable(Threading::pxThread& thread, int milliseconds);
