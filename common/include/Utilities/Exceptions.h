#pragma once

#include <exception>

#include "Utilities/Types.h"

namespace Threading
{
class pxThread;
}

// Every failure travels as an exception of this tree. The diagnostic message is English for the
// log; the user message is for dialogs. Each class composes its own texts from them and its fields,
// and can re-throw or copy itself without the catcher knowing its class, so an exception caught on
// one thread can be raised on another.
namespace Exception
{
class BaseException
{
protected:
    wxString m_message_diag;
    wxString m_message_user;

public:
    virtual ~BaseException() = 0;

    virtual wxString DiagnosticText() const;
    // The user message, or the diagnostic message when there is none.
    virtual wxString UserText() const;
    [[noreturn]] virtual void Rethrow() const = 0;
    virtual BaseException* Clone() const = 0;

    const wxString& DiagMsg() const { return m_message_diag; }
    const wxString& UserMsg() const { return m_message_user; }
    wxString& DiagMsg() { return m_message_diag; }
    wxString& UserMsg() { return m_message_user; }

    BaseException& SetDiagMsg(const wxString& msg);
    BaseException& SetUserMsg(const wxString& msg);
    // The diagnostic message becomes the text (empty for null), the user message its translation.
    BaseException& SetBothMessages(const wxChar* msg);
};

// Re-declares the message setters so a chain keeps the class: throw FileNotFound(n).SetDiagMsg(m).
#define TAVRO_EXCEPTION_MESSAGES(classname)                                                                  \
    classname& SetDiagMsg(const wxString& msg)                                                               \
    {                                                                                                        \
        BaseException::SetDiagMsg(msg);                                                                      \
        return *this;                                                                                        \
    }                                                                                                        \
    classname& SetUserMsg(const wxString& msg)                                                               \
    {                                                                                                        \
        BaseException::SetUserMsg(msg);                                                                      \
        return *this;                                                                                        \
    }                                                                                                        \
    classname& SetBothMessages(const wxChar* msg)                                                            \
    {                                                                                                        \
        BaseException::SetBothMessages(msg);                                                                 \
        return *this;                                                                                        \
    }

// Rethrow and Clone by the class's own copy constructor, for any exception tree whose base
// declares both (this one and the EE's).
#define TAVRO_EXCEPTION_CLONE(classname)                                                                     \
public:                                                                                                      \
    [[noreturn]] void Rethrow() const override                                                               \
    {                                                                                                        \
        throw *this;                                                                                         \
    }                                                                                                        \
    classname* Clone() const override                                                                        \
    {                                                                                                        \
        return new classname(*this);                                                                         \
    }

// Rethrow, Clone and the chaining setters. Every class of the tree (here and elsewhere) starts its
// public section with this.
#define TAVRO_EXCEPTION_CLASS(classname)                                                                     \
    TAVRO_EXCEPTION_CLONE(classname)                                                                         \
    TAVRO_EXCEPTION_MESSAGES(classname)

class RuntimeError : public BaseException
{
    TAVRO_EXCEPTION_CLASS(RuntimeError)

    RuntimeError() = default;
    // Diagnostic "STL Runtime Error (context): what"; the context part is left out when empty.
    RuntimeError(const std::exception& ex, const wxString& context = wxEmptyString);
};

class BadStream : public RuntimeError
{
    TAVRO_EXCEPTION_CLASS(BadStream)

    wxString StreamName;

    explicit BadStream(const wxString& streamName = wxEmptyString) : StreamName(streamName) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;

protected:
    // "Path: <name>", then the message after a line break when there is one.
    wxString PathPart(bool forUser) const;
};

class CannotCreateStream : public BadStream
{
    TAVRO_EXCEPTION_CLASS(CannotCreateStream)

    explicit CannotCreateStream(const wxString& streamName = wxEmptyString) : BadStream(streamName) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class FileNotFound : public CannotCreateStream
{
    TAVRO_EXCEPTION_CLASS(FileNotFound)

    explicit FileNotFound(const wxString& streamName = wxEmptyString) : CannotCreateStream(streamName) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class AccessDenied : public CannotCreateStream
{
    TAVRO_EXCEPTION_CLASS(AccessDenied)

    explicit AccessDenied(const wxString& streamName = wxEmptyString) : CannotCreateStream(streamName) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class EndOfStream : public BadStream
{
    TAVRO_EXCEPTION_CLASS(EndOfStream)

    explicit EndOfStream(const wxString& streamName = wxEmptyString) : BadStream(streamName) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class OutOfMemory : public RuntimeError
{
    TAVRO_EXCEPTION_CLASS(OutOfMemory)

    wxString AllocDescription;

    explicit OutOfMemory(const wxString& allocDescription = wxEmptyString)
        : AllocDescription(allocDescription)
    {
    }

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class VirtualMemoryMapConflict : public OutOfMemory
{
    TAVRO_EXCEPTION_CLASS(VirtualMemoryMapConflict)

    explicit VirtualMemoryMapConflict(const wxString& allocDescription);

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class CancelEvent : public RuntimeError
{
    TAVRO_EXCEPTION_CLASS(CancelEvent)

    explicit CancelEvent(const wxString& logMessage) { m_message_diag = logMessage; }

    // "Action canceled: " and the diagnostic message, for both texts.
    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class ParseError : public RuntimeError
{
    TAVRO_EXCEPTION_CLASS(ParseError)

    ParseError() { m_message_diag = L"Parse error"; }
};

// Its messages hold one "%s" that receives the thread's name when the text is produced. The name
// is copied when the thread is given: the exception usually outlives the thread object.
class BaseThreadError : public RuntimeError
{
    TAVRO_EXCEPTION_CLASS(BaseThreadError)

    explicit BaseThreadError(Threading::pxThread* thread = nullptr);

    Threading::pxThread* GetThread() const { return m_thread; }
    void SetThread(Threading::pxThread* thread);

    wxString DiagnosticText() const override;
    wxString UserText() const override;

protected:
    Threading::pxThread* m_thread = nullptr; // not owned, never read; may be null
    wxString m_thread_name;

    wxString WithThreadName(const wxString& msg) const;
};

class ThreadCreationError : public BaseThreadError
{
    TAVRO_EXCEPTION_CLASS(ThreadCreationError)

    explicit ThreadCreationError(Threading::pxThread* thread);
};

// A failed system call: the error code is errno of the constructing thread, so build it on the
// failing thread right after the call.
class WinApiError : public RuntimeError
{
    TAVRO_EXCEPTION_CLASS(WinApiError)

    int ErrorId;

    WinApiError();

    // The system's text for the error code, in its fixed sentence.
    wxString GetMsgFromWindows() const;
    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class HardwareDeficiency : public RuntimeError
{
    TAVRO_EXCEPTION_CLASS(HardwareDeficiency)

    HardwareDeficiency()
    {
        m_message_diag = L"Your machine's hardware is incapable of running TAVRO.  Sorry dood.";
    }
};

// A new heap exception for a failed file operation, chosen by the errno value; the caller owns it.
BaseException* FromErrno(const wxString& streamName, int errcode);

// Writes the two error lines of an exception that a destructor swallowed; prettyFunction is
// __PRETTY_FUNCTION__ of the destructor, reduced here to its qualified name.
void ReportIgnored(const char* prettyFunction, const BaseException& ex);
void ReportIgnored(const char* prettyFunction, const std::exception& ex);
// "void Ns::Cls::fn(int) const" -> "Ns::Cls::fn".
wxString QualifiedFunctionName(const char* prettyFunction);
} // namespace Exception

// Ends a try block in a destructor or other clean-up that must not throw: logs and swallows the
// exception and goes on.
//     try { ... } DESTRUCTOR_CATCHALL
// Thread cancellation unwinds with abi::__forced_unwind, which derives from neither class and so
// passes through; never add a catch (...) here that does not rethrow it.
#define DESTRUCTOR_CATCHALL                                                                                  \
    catch (const Exception::BaseException& ex)                                                               \
    {                                                                                                        \
        Exception::ReportIgnored(__PRETTY_FUNCTION__, ex);                                                   \
    }                                                                                                        \
    catch (const std::exception& ex)                                                                         \
    {                                                                                                        \
        Exception::ReportIgnored(__PRETTY_FUNCTION__, ex);                                                   \
    }
