// The application's side of savestate files: the load into the emulation thread and the writer
// thread of a save.

#include "App/App.h"
#include "App/AppCoreThread.h"
#include "SavestateFile.h"
#include "App/StdRedirect.h"
#include "Utilities/Console.h"

void UnzipStateFromDisk(const wxString& filename)
{
    Threading::ScopedLock lock(SavestateFileMutex);
    RemoveStaleSavestateTemporary(filename);
    SavestateGzipReader reader(filename);
    CheckSavestateHeader(reader);

    // From here on the machine is touched; a failure leaves the emulation paused.
    appCoreThread().Pause();
    SafeArray<u8> buffer(0x800000);
    buffer.Name = L"StateBuffer_UnzipFromDisk";
    TavroApp* app = tavroApp();
    ReadSavestateBody(reader, buffer, app ? &app->SysExecutorThread : nullptr);
    appCoreThread().LoadStateFromBuffer(buffer);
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
