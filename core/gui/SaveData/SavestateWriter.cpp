// The application's side of savestate files: the load into the emulation thread and the writer
// thread of a save.

#include "App/App.h"
#include "App/AppCoreThread.h"
#include "SavestateFile.h"
#include "App/StdRedirect.h"
#include "System/PluginErrors.h"
#include "Utilities/Console.h"
#include "Utilities/Translation.h"

namespace
{
// Every failed load names its file and says why in words a user reads; the application logs it
// and resumes the machine, which the load left as it was.
Exception::SaveStateLoadError loadError(const wxString& filename, const wchar_t* reason)
{
    Exception::SaveStateLoadError error(filename);
    error.SetDiagMsg(reason);
    error.SetUserMsg(GetTranslation(reason));
    return error;
}
} // namespace

void UnzipStateFromDisk(const wxString& filename)
{
    Threading::ScopedLock lock(SavestateFileMutex);
    RemoveStaleSavestateTemporary(filename);
    try
    {
        SavestateGzipReader reader(filename);
        CheckSavestateHeader(reader);

        // From here on the machine is touched; a failure leaves the emulation paused.
        appCoreThread().Pause();
        SafeArray<u8> buffer(0x800000);
        buffer.Name = L"StateBuffer_UnzipFromDisk";
        TavroApp* app = tavroApp();
        ReadSavestateBody(reader, buffer, app ? &app->SysExecutorThread : nullptr);
        appCoreThread().LoadStateFromBuffer(buffer);
    }
    catch (Exception::SaveStateLoadError& ex)
    {
        // The machine's sections know neither the file nor a reason a user would follow.
        if (ex.StreamName.IsEmpty())
            ex.StreamName = filename;
        if (ex.UserMsg().IsEmpty())
            ex.SetUserMsg(
                GetTranslation(L"The file ends too early or holds data that does not fit this machine."));
        throw;
    }
    catch (Exception::EndOfStream&)
    {
        throw loadError(filename, L"The file is empty or ends before its savestate header.");
    }
    catch (Exception::CannotCreateStream&)
    {
        throw loadError(filename, L"The file cannot be opened for reading.");
    }
    catch (Exception::BadStream&)
    {
        throw loadError(filename, L"The file's compressed data is damaged.");
    }
    appCoreThread().Resume();
}

StateWriterThread::StateWriterThread(const wxString& file, SafeArray<u8>* srcdata)
    : pxThread(L"pxThread"), m_filename(file), m_buf(srcdata)
{
}

StateWriterThread::~StateWriterThread()
{
    if (m_pendingSaveFlag)
    {
        if (TavroApp* app = tavroApp())
            app->ClearPendingSave();
        m_pendingSaveFlag = false;
    }
}

GzipStateWriter::~GzipStateWriter()
{
    _parent::Cancel();
}

void GzipStateWriter::RunThreadTask()
{
    if (!m_buf)
        return;
    if (TavroApp* app = tavroApp())
    {
        app->CallAfter([app] { app->StartPendingSave(); });
        m_pendingSaveFlag = true;
    }
    pxThread_SleepCancelable(*this, 3);

    WriteSavestateFile(m_filename, *m_buf, m_writeHeaderMethod, this);
    Console.WriteLine("(gzipThread) Data saved to disk without error.");
}

void GzipStateWriter::OnThreadEnd()
{
    _parent::OnThreadEnd();
    if (TavroApp* app = tavroApp())
        app->DeleteThread(*this);
}

GzipWriterThread::~GzipWriterThread()
{
    if (m_holdsFileLock)
    {
        SavestateFileMutex.Release();
        m_holdsFileLock = false;
    }
}

void GzipWriterThread::OnThreadBegin()
{
    _parent::OnThreadBegin();
    if (!m_holdsFileLock)
    {
        SavestateFileMutex.Acquire();
        m_holdsFileLock = true;
    }
}

void GzipWriterThread::OnThreadEnd()
{
    if (m_holdsFileLock)
    {
        SavestateFileMutex.Release();
        m_holdsFileLock = false;
    }
    _parent::OnThreadEnd();
}
