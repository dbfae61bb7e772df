// Replacing a file whole, so that a crash mid-write leaves the old file or the new one.
#include "Utilities/FileReplace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <wx/filename.h>

#include "Utilities/Console.h"

namespace
{
wxString errnoText(const wchar_t* step, const wxString& path)
{
    char text[256];
    // The returned pointer is the one to use: this form of strerror_r may leave the buffer
    // untouched.
    const char* reason = strerror_r(errno, text, sizeof text);
    return wxString::Format(L"%ls %s: %s", step, path, wxString::FromUTF8(reason));
}
} // namespace

bool replaceFileContents(const wxString& path, const void* data, size_t size, wxString& error)
{
    // Lies in the same folder as the target, because rename cannot move a file between file
    // systems.
    const wxString temp = path + L".tmp";
    const wxScopedCharBuffer tempName = temp.fn_str();
    const int fd = open(tempName.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        error = errnoText(L"cannot create", temp);
        return false;
    }
    if (!writeFully(fd, data, size))
    {
        // The message is built before close and unlink, either of which may change errno.
        error = errnoText(L"cannot write", temp);
        close(fd);
        unlink(tempName.data());
        return false;
    }
    // The data must be on disk before the rename; otherwise a crash could leave the new name on
    // incomplete contents.
    if (fsync(fd) != 0)
    {
        error = errnoText(L"cannot sync", temp);
        close(fd);
        unlink(tempName.data());
        return false;
    }
    close(fd);
    if (rename(tempName.data(), path.fn_str().data()) != 0)
    {
        error = errnoText(L"cannot replace", path);
        unlink(tempName.data());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = open(wxFileName(path).GetPath().fn_str().data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        fsync(dir);
        close(dir);
    }
    return true;
}
