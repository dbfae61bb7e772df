/*
 * Checks the exception classes end to end: the diagnostic and user texts they assemble, the class
 * chosen for an errno value, and the cloning that lets an exception be thrown again later. The
 * second half covers DESTRUCTOR_CATCHALL, which logs an exception under the function name that
 * QualifiedFunctionName cuts out of a compiler signature. Two tests show its limits: ordinary
 * exceptions are logged and execution goes on, but thread cancellation must pass through.
 */
#include <cerrno>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

#include "RecordingWriter.h"
#include "Utilities/Exceptions.h"

using namespace Exception;

TEST(Exceptions, DiagnosticAndUserTexts)
{
    const struct
    {
        // The rows with messages take the address of the reference that the setter chain returns.
        // That is the object made by new, so the shared_ptr owns it and deletes it.
        std::shared_ptr<BaseException> ex;
        const wchar_t* diag;
        const wchar_t* user;
    } cases[] = {
        {std::make_shared<FileNotFound>(L"bios.bin"), L"File not found.Path: bios.bin",
         L"File not found. Path: bios.bin"},
        {std::shared_ptr<BaseException>(&(new AccessDenied(L"f"))->SetDiagMsg(L"diag").SetUserMsg(L"user")),
         L"Permission denied to file.Path: f\ndiag",
         L"Permission denied while trying to open file, likely due to insufficient user account rights. "
         L"Path: "
         L"f\nuser"},
        {std::make_shared<BadStream>(), L"Path: [Unnamed or unknown]", L"Path: [Unnamed or unknown]"},
        {std::make_shared<CannotCreateStream>(L"x"), L"File could not be created.Path: x",
         L"A file could not be created. Path: x"},
        {std::shared_ptr<BaseException>(&(new EndOfStream(L"s"))->SetDiagMsg(L"only diag")),
         L"Unexpected end of file or stream.Path: s\nonly diag",
         L"Unexpected end of file or stream encountered.  File is probably truncated or corrupted. Path: s"},
        {std::make_shared<OutOfMemory>(), L"Out of memory", L"Oh noes! Out of memory!"},
        {std::shared_ptr<BaseException>(&(new OutOfMemory(L"buf"))->SetDiagMsg(L"d").SetUserMsg(L"u")),
         L"Out of memory while allocating 'buf':\nd", L"Oh noes! Out of memory!\n\nu"},
        {std::make_shared<VirtualMemoryMapConflict>(L"EE"), L"Virtual memory map failed while reserving 'EE'",
         L"There is not enough virtual memory available, or necessary virtual memory mappings have already "
         L"been "
         L"reserved by other processes, services, or DLLs.\n\nVirtual memory mapping failure!  Your system "
         L"may "
         L"have conflicting device drivers, services, or may simply have insufficient memory or resources to "
         L"meet TAVRO's lofty needs."},
        {std::make_shared<CancelEvent>(L"user quit"), L"Action canceled: user quit",
         L"Action canceled: user quit"},
        {std::make_shared<ParseError>(), L"Parse error", L"Parse error"},
        {std::make_shared<ThreadCreationError>(nullptr),
         L"Thread creation failure.  An unspecified error occurred while trying to create the Null Thread "
         L"Object thread.",
         L"Thread creation failure.  An unspecified error occurred while trying to create the Null Thread "
         L"Object thread."},
        // A message is text, not a format: only "%s" is filled.
        {std::shared_ptr<BaseException>(&(new BaseThreadError())->SetDiagMsg(L"%d %n %s %s")),
         L"%d %n Null Thread Object %s", L""},
        {std::make_shared<RuntimeError>(std::runtime_error("boom"), L"EE Core"),
         L"STL Runtime Error (EE Core): boom", L"STL Runtime Error (EE Core): boom"},
        {std::make_shared<RuntimeError>(std::runtime_error("boom")), L"STL Runtime Error: boom",
         L"STL Runtime Error: boom"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.ex->DiagnosticText(), c.diag);
        EXPECT_EQ(c.ex->UserText(), c.user);
    }
}

TEST(Exceptions, WinApiErrorTakesErrnoAndNamesIt)
{
    // Set before the object is built, because the constructor is what reads errno. Zero counts as
    // no error number, and both texts then say so.
    errno = 0;
    WinApiError none;
    none.SetDiagMsg(L"diag").SetUserMsg(L"user");
    EXPECT_EQ(none.DiagnosticText(), L"diag\n\tNo valid error number was assigned to this exception!");
    EXPECT_EQ(none.UserText(), L"user\n\nNo valid error number was assigned to this exception!");

    errno = ENOENT;
    // The constructor captures ENOENT, which is 2 on Linux, hence the "#2" and the system's
    // description in the text below.
    WinApiError missing;
    EXPECT_EQ(missing.ErrorId, ENOENT);
    EXPECT_EQ(missing.DiagnosticText(),
              L"Unspecified Windows API error.\n\tWin32 Error #2: No such file or directory");
}

TEST(Exceptions, FromErrnoPicksClassAndMessage)
{
    const struct
    {
        int errcode;
        // Empty for the two codes whose class already names the problem. ENOSPC, which is 28 on
        // Linux, has no row of its own wording and gets the general text with the number.
        const wchar_t* diagMsg;
    } cases[] = {
        {ENOENT, L""},
        {EACCES, L""},
        {EEXIST, L"File already exists"},
        {EMFILE, L"Too many open files"},
        {EBADF, L"Bad file number"},
        {EINVAL, L"Invalid argument? (likely caused by an unforgivable programmer error!)"},
        {EPIPE, L"Broken pipe"},
        {ENOSPC, L"General file/stream error [errno: 28]"},
    };
    for (const auto& c : cases)
    {
        // FromErrno hands over a heap object that the caller must delete.
        std::unique_ptr<BaseException> ex(FromErrno(L"memcard.ps2", c.errcode));
        EXPECT_EQ(ex->DiagMsg(), c.diagMsg) << c.errcode;
        auto* stream = dynamic_cast<BadStream*>(ex.get());
        // An assertion that ends the test, since the next line dereferences the pointer.
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->StreamName, L"memcard.ps2");
        // Failures to open or create belong under CannotCreateStream. The other codes must not, or
        // a handler for failed creation would also catch errors such as a broken pipe.
        const bool cannotCreate = dynamic_cast<CannotCreateStream*>(ex.get()) != nullptr;
        EXPECT_EQ(cannotCreate,
                  c.errcode == ENOENT || c.errcode == EACCES || c.errcode == EEXIST || c.errcode == EMFILE);
    }
    std::unique_ptr<BaseException> notFound(FromErrno(L"a", ENOENT)), denied(FromErrno(L"a", EACCES));
    EXPECT_NE(dynamic_cast<FileNotFound*>(notFound.get()), nullptr);
    EXPECT_NE(dynamic_cast<AccessDenied*>(denied.get()), nullptr);
}

TEST(Exceptions, CloneRethrowsByItsOwnClassWithItsMessages)
{
    // Declared outside the try because it has to outlive the handler; the thrown object itself is
    // gone once the handler ends.
    std::unique_ptr<BaseException> clone;
    try
    {
        throw FileNotFound(L"bios.bin").SetDiagMsg(L"diag").SetUserMsg(L"user");
    }
    catch (const BaseException& ex)
    {
        clone.reset(ex.Clone());
    }
    // Turns a type into a catch clause. The tag is a null pointer that carries only its static
    // type and is never dereferenced. The result is true if the clone's exception was caught as
    // that type.
    auto catchAs = [&](auto* tag)
    {
        using Caught = std::remove_pointer_t<decltype(tag)>;
        try
        {
            // Has to throw by the clone's real class. A plain throw of the dereferenced base
            // pointer would slice the object to BaseException, and no derived handler would match.
            clone->Rethrow();
        }
        catch (const Caught& ex)
        {
            EXPECT_EQ(ex.DiagnosticText(), L"File not found.Path: bios.bin\ndiag");
            EXPECT_EQ(ex.UserText(), L"File not found. Path: bios.bin\nuser");
            return true;
        }
        catch (...)
        {
        }
        return false;
    };
    // FileNotFound must be caught as itself and through each base listed here. AccessDenied is
    // also a file error, but not one of its bases, so that handler must not match.
    EXPECT_TRUE(catchAs(static_cast<FileNotFound*>(nullptr)));
    EXPECT_TRUE(catchAs(static_cast<CannotCreateStream*>(nullptr)));
    EXPECT_TRUE(catchAs(static_cast<BadStream*>(nullptr)));
    EXPECT_TRUE(catchAs(static_cast<RuntimeError*>(nullptr)));
    EXPECT_FALSE(catchAs(static_cast<AccessDenied*>(nullptr)));
}

TEST(Exceptions, QualifiedFunctionNames)
{
    const struct
    {
        // Return type, parameter list and the trailing "[with ...]" have to go. The cut cannot
        // simply use the first space or parenthesis: "std::map<int, int>" has a space inside its
        // template arguments, "(anonymous namespace)" belongs to the name, and "operator()" keeps
        // its own parentheses.
        const char* pretty;
        const wchar_t* name;
    } cases[] = {
        {"Threading::pxThread::~pxThread()", L"Threading::pxThread::~pxThread"},
        {"void Threading::BaseTlsVariable<T>::KillKey() [with T = FastFormatBuffers]",
         L"Threading::BaseTlsVariable<T>::KillKey"},
        {"virtual std::map<int, int> Ns::Cls::fn(int, char) const", L"Ns::Cls::fn"},
        {"{anonymous}::Guard::~Guard()", L"{anonymous}::Guard::~Guard"},
        {"(anonymous namespace)::Guard::~Guard()", L"(anonymous namespace)::Guard::~Guard"},
        {"bool Cls::operator()(int)", L"Cls::operator()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QualifiedFunctionName(c.pretty), c.name);
}

namespace
{
struct Cleanup
{
    // Selects the kind of exception: 0 throws a BaseException, anything else a std::exception,
    // since each kind is logged with its own heading.
    int which;
    ~Cleanup()
    {
        try
        {
            if (which == 0)
                throw EndOfStream(L"state.p2s");
            throw std::logic_error("stl failure");
        }
        // Supplies the catch clauses for the try block above. Destructors are noexcept by default,
        // so an exception that got out of here would terminate the program.
        DESTRUCTOR_CATCHALL
    }
};
} // namespace

using DestructorGuard = RecordingConsoleTest;

TEST_F(DestructorGuard, LogsTheExceptionWithTheDestructorsNameAndGoesOn)
{
    // An unnamed temporary dies at the end of its statement, so the destructor runs and logs right
    // here, before the next line.
    Cleanup{0};
    Cleanup{1};
    std::vector<std::wstring> lines;
    for (const RecordedCall& call : calls())
    {
        // Only the text lines are compared. Whatever else reaches the console must be one of the
        // two expected colour changes.
        if (call.op == L"WriteLn")
            lines.push_back(call.text);
        else
            EXPECT_TRUE(call == setColorCall(11) || call == setColorCall(20));
    }
    EXPECT_EQ(lines, (std::vector<std::wstring>{
                         L"Unhandled BaseException in {anonymous}::Cleanup::~Cleanup (ignored!):",
                         L"Unexpected end of file or stream.Path: state.p2s",
                         L"Unhandled std::exception in {anonymous}::Cleanup::~Cleanup (ignored!):",
                         L"stl failure",
                     }));
}

TEST(DestructorGuardCancellation, ForcedUnwindingIsNotSwallowed)
{
    // Static, so that the lambda needs no capture; only a captureless lambda converts to the
    // function pointer pthread_create takes.
    static bool ranOn;
    ranOn = false;
    pthread_t thread;
    auto body = [](void*) -> void*
    {
        try
        {
            for (;;)
            {
                // A cancellation point: the loop has no other way out, so the thread ends only by
                // being cancelled.
                pthread_testcancel();
                usleep(1000);
            }
        }
        // With glibc, cancellation unwinds the stack like an exception and enters catch (...)
        // blocks. A handler that does not rethrow it makes the run time abort the process, so the
        // macro has to let it continue.
        DESTRUCTOR_CATCHALL
        ranOn = true;
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, nullptr, body, nullptr), 0);
    pthread_cancel(thread);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    // Read only after the join, so the thread can no longer be writing it.
    EXPECT_FALSE(ranOn);
}
