/*
 * Turns the errno of a failed file operation into the matching exception; the two other services
 * do nothing on this platform.
 */
#include "App/WindowsServices.h"

#include <cerrno>
#include <cstring>

#include "Utilities/Exceptions.h"

void EnableMMCSS() {}

void NTFS_CompressFile(const wxString&, bool) {}

// Does not return, since each case throws. Call it straight after the failure, before another call
// can change errno.
void RaiseWin32FileError(const wxString& streamName)
{
    const int error = errno;
    switch (error)
    {
        case ENOENT:
        case ENOTDIR:
            throw Exception::FileNotFound(streamName);
        case EMFILE:
        case ENFILE:
            throw Exception::CannotCreateStream(streamName).SetDiagMsg(L"Too many open files");
        case EACCES:
        case EPERM:
            throw Exception::AccessDenied(streamName);
        case EBADF:
            throw Exception::BadStream(streamName).SetDiagMsg(L"Stream object or handle is invalid");
        case EBUSY:
        case ETXTBSY:
            throw Exception::AccessDenied(streamName).SetDiagMsg(L"Sharing violation");
        default:
        {
            char text[256];
            // The GNU strerror_r returns the message and may leave the buffer unused, so the
            // returned pointer is what gets read.
            const char* reason = strerror_r(error, text, sizeof text);
            throw Exception::BadStream(streamName)
                .SetDiagMsg(wxString::Format(L"General file/stream error [errno: %d] %s", error,
                                             wxString::FromUTF8(reason)));
        }
    }
}
