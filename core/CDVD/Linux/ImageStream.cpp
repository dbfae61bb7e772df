/*
 * Reads and writes disc-image files by absolute position through a POSIX file descriptor. Either
 * open first closes what the stream held and sets the descriptor and length only on success, so a
 * failed open leaves the stream closed with the reason in errno. Each transfer loops until the
 * full count is done, an error occurs or, for reads, the file ends.
 */
#include "../ImageStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "disc images need 64-bit file offsets (_FILE_OFFSET_BITS=64)");

ImageStream::~ImageStream()
{
    Close();
}

bool ImageStream::OpenRead(const wxString& path)
{
    Close();
    const int fd = ::open(path.utf8_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0)
    {
        // close() may overwrite errno, so fstat's reason is kept across it.
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    // Opening a folder read-only succeeds on Linux, so it has to be turned away here.
    if (S_ISDIR(st.st_mode))
    {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    m_fd = fd;
    m_length = st.st_size;
    return true;
}

bool ImageStream::OpenWrite(const wxString& path)
{
    Close();
    const int fd = ::open(path.utf8_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_length = 0;
    return true;
}

void ImageStream::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_length = -1;
}

s64 ImageStream::ReadAt(s64 pos, void* dst, size_t count)
{
    if (m_fd < 0)
    {
        errno = EBADF;
        return -1;
    }
    u8* out = static_cast<u8*>(dst);
    size_t done = 0;
    while (done < count)
    {
        // After 512 of 2048 bytes, the next pass asks for 1536 bytes at pos + 512.
        const ssize_t got = ::pread(m_fd, out + done, count - done, pos + s64(done));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // End of file is not an error: the caller gets a short count, 0 when pos is at or past the
        // end.
        if (got == 0)
            break;
        done += size_t(got);
    }
    return s64(done);
}

bool ImageStream::WriteAt(s64 pos, const void* src, size_t count)
{
    if (m_fd < 0)
    {
        errno = EBADF;
        return false;
    }
    const u8* in = static_cast<const u8*>(src);
    size_t done = 0;
    while (done < count)
    {
        const ssize_t put = ::pwrite(m_fd, in + done, count - done, pos + s64(done));
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (put == 0)
        {
            // A zero-byte write sets no errno, so a stale reason is cleared before failing.
            errno = 0;
            return false;
        }
        done += size_t(put);
    }
    return true;
}

bool imageFileExists(const wxString& path)
{
    struct stat st;
    return ::stat(path.utf8_str(), &st) == 0 && S_ISREG(st.st_mode);
}
