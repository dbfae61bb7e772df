// Savestate files without a machine: the header checks, the gzip reader's errors, failed writes,
// and a load that waits for the writer before it.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "SavestateFileTestSupport.h"

namespace
{
// What a full disk does to the writer: regular files take no byte past the limit (EFBIG, the
// signal ignored). Nothing else is written while the limit stands.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedSignal)(int) = SIG_DFL;
};

class SavestateFileTest : public ::testing::Test
{
protected:
    TempFolder temp;

    static bool waitUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(SavestateFileTest, HeaderChecksAcceptOnlyTheSignatureAndTheProgramsVersion)
{
    const char good[16] = "TAVRO Savestate";
    char noNul[16];
    std::memcpy(noNul, good, 16);
    noNul[15] = 'X';
    const char* const invalid =
        "This is not a valid TAVRO savestate, or is from an older unsupported version of TAVRO.";
    const char* const newer = "Cannot load this savestate. The state is an unsupported version, likely "
                              "created by a newer edition of TAVRO.";
    const char* const incompatible =
        "Cannot load this savestate.  The state is from an incompatible edition of TAVRO "
        "that is either newer than this version, or is no longer supported.";
    const struct
    {
        const char* sig;
        u32 version;
        const char* userText; // null: accepted
    } cases[] = {
        {good, 0x8B4C0000, nullptr},
        {noNul, 0x8B4C0000, invalid},
        {"TAVRO Savestatf", 0x8B4C0000, invalid},
        {good, 0x8B4C0001, newer},
        {good, 0x8B4B0000, incompatible},
        {good, 0, incompatible},
        {good, 0x8B4BFFFF, incompatible},
    };
    for (const auto& c : cases)
    {
        const wxString file = temp / L"state.000";
        writeGzip(file, header(c.sig, c.version));
        SavestateGzipReader reader(file);
        if (!c.userText)
        {
            EXPECT_NO_THROW(CheckSavestateHeader(reader)) << std::hex << c.version;
            continue;
        }
        try
        {
            CheckSavestateHeader(reader);
            ADD_FAILURE() << "accepted " << std::hex << c.version;
        }
        catch (Exception::SaveStateLoadError& ex)
        {
            EXPECT_NE(ex.UserText().Find(wxString(c.userText)), wxNOT_FOUND) << ex.UserText();
            EXPECT_NE(ex.DiagnosticText().Find(file), wxNOT_FOUND);
        }
    }
}

TEST_F(SavestateFileTest, ReaderErrorsForMissingShortCorruptedAndPlainFiles)
{
    EXPECT_THROW(SavestateGzipReader(temp / L"missing"), Exception::CannotCreateStream);

    const wxString shortFile = temp / L"short";
    writeGzip(shortFile, {'T', 'A', 'V'});
    {
        SavestateGzipReader reader(shortFile);
        EXPECT_THROW(CheckSavestateHeader(reader), Exception::EndOfStream);
    }

    // A whole gzip file whose compressed data is damaged.
    std::vector<u8> content = header("TAVRO Savestate", SavestateStream::Version);
    content.resize(200000, 0x5A);
    for (size_t i = 20; i < content.size(); ++i)
        content[i] = u8(i * 7);
    const wxString corrupt = temp / L"corrupt";
    writeGzip(corrupt, content);
    std::vector<u8> gz = fileBytes(corrupt);
    for (size_t i = 40; i < gz.size() - 20; i += 97)
        gz[i] ^= 0xFF;
    std::ofstream(narrow(corrupt), std::ios::binary)
        .write(reinterpret_cast<const char*>(gz.data()), gz.size());
    try
    {
        SavestateGzipReader reader(corrupt);
        CheckSavestateHeader(reader);
        SafeArray<u8> buffer;
        ReadSavestateBody(reader, buffer);
        ADD_FAILURE() << "a corrupted stream read whole";
    }
    catch (Exception::SaveStateLoadError&)
    {
        // The damage reached the header.
    }
    catch (Exception::BadStream& ex)
    {
        EXPECT_EQ(typeid(ex), typeid(Exception::BadStream));
        EXPECT_NE(ex.DiagnosticText().Find(L"Data read failed: Invalid or corrupted gzip archive."),
                  wxNOT_FOUND);
    }

    // No gzip header: read as plain bytes, so a plain header and state pass the header check.
    const wxString plain = temp / L"plain";
    const std::vector<u8> h = header("TAVRO Savestate", SavestateStream::Version);
    std::ofstream(narrow(plain), std::ios::binary).write(reinterpret_cast<const char*>(h.data()), h.size());
    SavestateGzipReader reader(plain);
    EXPECT_NO_THROW(CheckSavestateHeader(reader));
}

TEST_F(SavestateFileTest, AWrittenFileIsGzipOfTheHeaderAndTheBufferAndReadsBack)
{
    // Exactly two chunks, then one byte more.
    for (const int size : {2 * 409600, 2 * 409600 + 1, 9 * 0x100000 + 5})
    {
        SafeArray<u8> buffer;
        fillBuffer(buffer, size, 3);
        const wxString file = temp / L"slot.001";
        WriteSavestateFile(file, buffer);
        const std::vector<u8> content = gunzipWhole(file);
        ASSERT_EQ(content.size(), 20u + size);
        EXPECT_EQ(std::memcmp(content.data(), "TAVRO Savestate\0\x00\x00\x4C\x8B", 20), 0);
        EXPECT_EQ(std::memcmp(content.data() + 20, buffer.GetPtr(), size), 0);

        SavestateGzipReader reader(file);
        CheckSavestateHeader(reader);
        // A buffer that held something before: the state loader reads it whole, so nothing of that
        // may stay behind the bytes read.
        SafeArray<u8> read;
        fillBuffer(read, 12 * 0x100000, 9);
        EXPECT_EQ(ReadSavestateBody(reader, read), u32(size) / 0x100000 * 0x100000);
        ASSERT_GE(read.GetLength(), size);
        EXPECT_EQ(std::memcmp(read.GetPtr(), buffer.GetPtr(), size), 0);
        const u8* const end = read.GetPtr() + read.GetLength();
        const u8* const past = read.GetPtr(size);
        EXPECT_EQ(std::find_if(past, end, [](u8 b) { return b != 0; }), end) << size;
    }
}

TEST_F(SavestateFileTest, AFailedWriteLeavesTheOldFileAndReportsIt)
{
    SafeArray<u8> old;
    fillBuffer(old, 100000, 1);
    const wxString file = temp / L"slot.002";
    WriteSavestateFile(file, old);
    const std::vector<u8> before = fileBytes(file);

    // The temporary file cannot be created: a folder stands in its place.
    ASSERT_TRUE(wxMkdir(file + L".tmp"));
    EXPECT_THROW(WriteSavestateFile(file, old), Exception::CannotCreateStream);
    ASSERT_TRUE(wxRmdir(file + L".tmp"));

    // The move fails: the destination is a non-empty folder.
    const wxString folder = temp / L"slot.003";
    ASSERT_TRUE(wxMkdir(folder));
    std::ofstream(narrow(folder + L"/x")) << "x";
    try
    {
        WriteSavestateFile(folder, old);
        ADD_FAILURE() << "moved over a folder";
    }
    catch (Exception::BadStream& ex)
    {
        EXPECT_NE(ex.UserText().Find(L"could not be moved to its final resting place"), wxNOT_FOUND);
    }
    EXPECT_FALSE(wxFileExists(folder + L".tmp")) << "the temporary goes with the failed write";
    EXPECT_EQ(fileBytes(file), before);
}

// A write cut short by a full disk (here the file-size limit) or by the writer's cancellation
// leaves neither a temporary nor a changed destination.
TEST_F(SavestateFileTest, AWriteThatDoesNotFinishRemovesItsTemporary)
{
    const wxString file = temp / L"slot.006";
    SafeArray<u8> old;
    fillBuffer(old, 1000, 1);
    WriteSavestateFile(file, old);
    const std::vector<u8> before = fileBytes(file);
    SafeArray<u8> big;
    fillBuffer(big, 40 * 409600, 5);

    {
        FileSizeLimit limit(256 * 1024);
        EXPECT_THROW(WriteSavestateFile(file, big), Exception::BadStream);
    }
    EXPECT_FALSE(wxFileExists(file + L".tmp")) << "full disk";
    EXPECT_EQ(fileBytes(file), before);

    auto* buffer = new SafeArray<u8>;
    fillBuffer(*buffer, 40 * 409600, 5); // 40 chunks, each followed by a 2 ms pause
    auto* writer = new GzipWriterThread(file, buffer);
    writer->Start();
    ASSERT_TRUE(waitUntil([&] { return wxFileExists(file + L".tmp"); }));
    writer->Cancel();
    delete writer;
    EXPECT_FALSE(wxFileExists(file + L".tmp")) << "cancelled";
    EXPECT_EQ(fileBytes(file), before);
}

// A killed writer leaves its temporary behind: the next load or save of the slot clears it.
TEST_F(SavestateFileTest, AStaleTemporaryIsClearedWhenTheSlotIsNextUsed)
{
    const wxString file = temp / L"slot.007";
    const auto leaveStale = [&] { std::ofstream(narrow(file + L".tmp")) << "half a state"; };

    leaveStale();
    EXPECT_THROW(UnzipStateFromDisk(file), Exception::SaveStateLoadError) << "no slot file yet";
    EXPECT_FALSE(wxFileExists(file + L".tmp")) << "load";

    std::ofstream(narrow(file)) << "a text file where the slot file should be";
    leaveStale();
    EXPECT_THROW(UnzipStateFromDisk(file), Exception::SaveStateLoadError);
    EXPECT_FALSE(wxFileExists(file + L".tmp")) << "load of a bad file";

    // A save over one succeeds and leaves none.
    leaveStale();
    SafeArray<u8> state;
    fillBuffer(state, 5000, 2);
    WriteSavestateFile(file, state);
    EXPECT_FALSE(wxFileExists(file + L".tmp")) << "save";
    EXPECT_EQ(gunzipWhole(file).size(), 20u + 5000u);
}

// The writer takes the lock before its start returns; a load, which takes it for its read, then
// finds the new file in place.
TEST_F(SavestateFileTest, ALoadStartedDuringAWriteWaitsForTheWriter)
{
    const wxString file = temp / L"slot.005";
    SafeArray<u8> old;
    fillBuffer(old, 1000, 1);
    WriteSavestateFile(file, old);

    auto* buffer = new SafeArray<u8>;
    fillBuffer(*buffer, 40 * 409600, 5); // 40 chunks, each followed by a 2 ms pause
    const std::vector<u8> expected(buffer->GetPtr(), buffer->GetPtr() + buffer->GetLength());
    auto* writer = new GzipWriterThread(file, buffer);
    writer->Start();
    {
        Threading::ScopedLock lock(SavestateFileMutex);
        SavestateGzipReader reader(file);
        CheckSavestateHeader(reader);
        SafeArray<u8> read;
        ReadSavestateBody(reader, read);
        ASSERT_GE(read.GetLength(), int(expected.size()));
        EXPECT_EQ(std::memcmp(read.GetPtr(), expected.data(), expected.size()), 0);
    }
    // Without an application nobody deletes the writer for us.
    writer->Block();
    delete writer;
}
// The small state stays in the compressor's buffers until the close writes it; the large one
// fills them while it is written.
TEST_F(SavestateFileTest, AFullDiskLeavesTheOldFileAndReportsIt)
{
    SafeArray<u8> old;
    fillBuffer(old, 1000, 1);
    const wxString file = temp / L"slot.004";
    WriteSavestateFile(file, old);
    const std::vector<u8> before = fileBytes(file);

    for (const int size : {100000, 3 * 0x100000})
    {
        SCOPED_TRACE(size);
        SafeArray<u8> state;
        fillBuffer(state, size, 2);
        bool reported = false;
        {
            FileSizeLimit full(4096);
            try
            {
                WriteSavestateFile(file, state);
            }
            catch (Exception::BadStream&)
            {
                reported = true;
            }
        }
        EXPECT_TRUE(reported);
        EXPECT_EQ(fileBytes(file), before);
    }
}
} // namespace
