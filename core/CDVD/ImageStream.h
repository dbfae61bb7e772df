#pragma once

#include "Utilities/Types.h"

// A host file read or written at 64-bit positions (disc images pass 4 GiB). Failures leave errno
// set for the caller to turn into the matching stream exception. Private to the disc-image code.
class ImageStream
{
    int m_fd = -1;
    s64 m_length = -1;

public:
    ImageStream() = default;
    ~ImageStream();
    ImageStream(const ImageStream&) = delete;
    ImageStream& operator=(const ImageStream&) = delete;

    // False with errno set when the file cannot be opened.
    bool OpenRead(const wxString& path);
    // Creates the file or empties an existing one.
    bool OpenWrite(const wxString& path);
    void Close();

    bool IsOk() const { return m_fd >= 0; }
    // The length at the time the file was opened for reading.
    s64 Length() const { return m_length; }

    // Reads up to count bytes at pos; fewer only at the end of the file. -1 with errno on failure.
    s64 ReadAt(s64 pos, void* dst, size_t count);
    // Writes all count bytes at pos; false with errno on failure (0 when the disk took nothing).
    bool WriteAt(s64 pos, const void* src, size_t count);
};

// True when a regular file (or a link to one) exists at the path; the name is taken exactly.
bool imageFileExists(const wxString& path);
