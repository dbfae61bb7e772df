/*
 * Builds the two texts an exception carries: a diagnostic one in English for the log and one for
 * the user, which is mostly translated. The objects hold raw messages and details such as a stream
 * name or an error number, and DiagnosticText and UserText assemble the wording when asked, so a
 * message set after construction still appears. FromErrno picks an exception object for an error
 * number, and the ReportIgnored overloads log exceptions that go no further.
 */
#include "Utilities/Exceptions.h"

#include <cerrno>
#include <cstring>

#include "Utilities/Console.h"
#include "Utilities/FastFormatString.h"
#include "Utilities/Threading.h"
#include "Utilities/Translation.h"

namespace Exception
{
// --------------------------------------------------------------------------------------
//  BaseException
// --------------------------------------------------------------------------------------

BaseException::~BaseException() = default;

wxString BaseException::DiagnosticText() const
{
    return m_message_diag;
}

// Falls back to the diagnostic message, so there is something to show when only SetDiagMsg was
// called. The overrides below that read m_message_user directly do not have this fallback.
wxString BaseException::UserText() const
{
    return m_message_user.IsEmpty() ? m_message_diag : m_message_user;
}

// Returns the object itself so that calls can be chained. The result has the static type
// BaseException, although the object keeps its own class.
BaseException& BaseException::SetDiagMsg(const wxString& msg)
{
    m_message_diag = msg;
    return *this;
}

BaseException& BaseException::SetUserMsg(const wxString& msg)
{
    m_message_user = msg;
    return *this;
}

// Expects the untranslated catalogue text, which is stored as it is for the log and looked up for
// the user. Null empties both messages.
BaseException& BaseException::SetBothMessages(const wxChar* msg)
{
    m_message_diag = msg ? msg : L"";
    m_message_user = GetTranslationString(msg ? GetTranslation(msg) : nullptr);
    return *this;
}

// Copies the text out, so ex need not outlive this object. A context of "Loader" and a what() of
// "bad data" give "STL Runtime Error (Loader): bad data"; an empty context drops the brackets too.
RuntimeError::RuntimeError(const std::exception& ex, const wxString& context)
{
    FastFormatUnicode text;
    text.Write(L"STL Runtime Error");
    if (!context.IsEmpty())
        text.Write(L" (%s)", context.wc_str());
    text.Write(L": %s", fromUTF8(ex.what()).wc_str());
    m_message_diag = text.ToString();
}

// --------------------------------------------------------------------------------------
//  Streams
// --------------------------------------------------------------------------------------

wxString BadStream::PathPart(bool forUser) const
{
    // For the name "a.bin" and the message "Broken pipe" the result is "Path: a.bin", a line break
    // and "Broken pipe". Names and messages go through "%s", so a percent sign in them is not
    // taken as a format.
    FastFormatUnicode text;
    text.Write(L"%s", forUser ? GetTranslation(L"Path: ") : L"Path: ");
    if (StreamName.IsEmpty())
        text.Write(L"%s", forUser ? GetTranslation(L"[Unnamed or unknown]") : L"[Unnamed or unknown]");
    else
        text.Write(L"%s", StreamName.wc_str());
    const wxString& msg = forUser ? m_message_user : m_message_diag;
    if (!msg.IsEmpty())
        text.Write(L"\n%s", msg.wc_str());
    return text.ToString();
}

wxString BadStream::DiagnosticText() const
{
    return PathPart(false);
}

wxString BadStream::UserText() const
{
    return PathPart(true);
}

wxString CannotCreateStream::DiagnosticText() const
{
    return L"File could not be created." + PathPart(false);
}

// The user's texts keep the kind of failure and the path apart by a blank; the diagnostic texts run
// them together, as the log has always shown them.
wxString CannotCreateStream::UserText() const
{
    return wxString(GetTranslation(L"A file could not be created.")) + L" " + PathPart(true);
}

wxString FileNotFound::DiagnosticText() const
{
    return L"File not found." + PathPart(false);
}

wxString FileNotFound::UserText() const
{
    return wxString(GetTranslation(L"File not found.")) + L" " + PathPart(true);
}

wxString AccessDenied::DiagnosticText() const
{
    return L"Permission denied to file." + PathPart(false);
}

wxString AccessDenied::UserText() const
{
    return wxString(GetTranslation(L"Permission denied while trying to open file, likely due to "
                                   L"insufficient user account rights.")) +
           L" " + PathPart(true);
}

wxString EndOfStream::DiagnosticText() const
{
    return L"Unexpected end of file or stream." + PathPart(false);
}

wxString EndOfStream::UserText() const
{
    return wxString(GetTranslation(
               L"Unexpected end of file or stream encountered.  File is probably truncated or corrupted.")) +
           L" " + PathPart(true);
}

// --------------------------------------------------------------------------------------
//  Memory
// --------------------------------------------------------------------------------------

// "<lead>", " while <verb> '<description>'", ":\n<message>", leaving out empty parts.
static wxString memoryDiagnostic(const wchar_t* lead, const wchar_t* verb, const wxString& description,
                                 const wxString& msg)
{
    // The lead "Out of memory", the verb "allocating" and the description "cache" give "Out of
    // memory while allocating 'cache'". Without a description the verb is dropped as well.
    FastFormatUnicode text;
    text.Write(L"%s", lead);
    if (!description.IsEmpty())
        text.Write(L" while %s '%s'", verb, description.wc_str());
    if (!msg.IsEmpty())
        text.Write(L":\n%s", msg.wc_str());
    return text.ToString();
}

// "<lead>", then "\n\n<message>" when there is one.
static wxString memoryUserText(const wxChar* lead, const wxString& msg)
{
    FastFormatUnicode text;
    text.Write(L"%s", lead);
    if (!msg.IsEmpty())
        text.Write(L"\n\n%s", msg.wc_str());
    return text.ToString();
}

wxString OutOfMemory::DiagnosticText() const
{
    return memoryDiagnostic(L"Out of memory", L"allocating", AllocDescription, m_message_diag);
}

// What was being allocated is left out here; AllocDescription appears in the diagnostic text only.
wxString OutOfMemory::UserText() const
{
    return memoryUserText(GetTranslation(L"Oh noes! Out of memory!"), m_message_user);
}

VirtualMemoryMapConflict::VirtualMemoryMapConflict(const wxString& allocDescription)
    : OutOfMemory(allocDescription)
{
    // Translated at construction, so the locale of that moment counts. UserText puts this message
    // after its own lead and a blank line, unless SetUserMsg has replaced it.
    m_message_user = GetTranslation(
        L"Virtual memory mapping failure!  Your system may have conflicting device drivers, services, or may "
        L"simply have insufficient memory or resources to meet TAVRO's lofty needs.");
}

wxString VirtualMemoryMapConflict::DiagnosticText() const
{
    return memoryDiagnostic(L"Virtual memory map failed", L"reserving", AllocDescription, m_message_diag);
}

wxString VirtualMemoryMapConflict::UserText() const
{
    return memoryUserText(TranslateMessageKey(L".Error:VirtualMemoryMap",
                                              L"There is not enough virtual memory available, or necessary "
                                              L"virtual memory mappings have already been reserved by other "
                                              L"processes, services, or DLLs."),
                          m_message_user);
}

// --------------------------------------------------------------------------------------
//  Others
// --------------------------------------------------------------------------------------

wxString CancelEvent::DiagnosticText() const
{
    return L"Action canceled: " + m_message_diag;
}

// Both texts of a cancellation are the same and come from m_message_diag; m_message_user plays no
// part.
wxString CancelEvent::UserText() const
{
    return L"Action canceled: " + m_message_diag;
}

BaseThreadError::BaseThreadError(Threading::pxThread* thread)
{
    SetThread(thread);
}

// The name is copied now, so the texts can still be built after the thread object is gone; they do
// not follow m_thread. A null thread gets a fixed name instead.
void BaseThreadError::SetThread(Threading::pxThread* thread)
{
    m_thread = thread;
    m_thread_name = thread ? Threading::GetThreadName(*thread) : wxString(L"Null Thread Object");
}

// The message is text, not a format: only its first "%s" is replaced, so a "%" that a name or a
// translation brings in is shown as it is.
wxString BaseThreadError::WithThreadName(const wxString& msg) const
{
    // With the name "Worker", "create the %s thread" becomes "create the Worker thread". A message
    // without "%s" comes back unchanged.
    wxString result = msg;
    result.Replace(L"%s", m_thread_name, false);
    return result;
}

wxString BaseThreadError::DiagnosticText() const
{
    return WithThreadName(m_message_diag);
}

wxString BaseThreadError::UserText() const
{
    return WithThreadName(m_message_user);
}

// The "%s" stays in the stored messages and is filled by WithThreadName when a text is read, so a
// translation has to keep it for the name to appear.
ThreadCreationError::ThreadCreationError(Threading::pxThread* thread) : BaseThreadError(thread)
{
    SetBothMessages(
        L"Thread creation failure.  An unspecified error occurred while trying to create the %s thread.");
}

// errno is taken in the initialiser list, before the assignment below can disturb it. Construct
// the object right after the failing call, since another library call in between may overwrite the
// number.
WinApiError::WinApiError() : ErrorId(errno)
{
    m_message_diag = L"Unspecified Windows API error.";
}

wxString WinApiError::GetMsgFromWindows() const
{
    if (ErrorId == 0)
        return L"No valid error number was assigned to this exception!";
    char buffer[2048];
    // The GNU form returns the text, which may or may not be in the buffer.
    const char* msg = strerror_r(ErrorId, buffer, sizeof(buffer));
    // The number is an errno value despite the wording: on Linux, 2 reads "Win32 Error #2: No such
    // file or directory" in the C locale.
    if (msg && *msg)
        return wxString::Format(L"Win32 Error #%d: %s", ErrorId, fromUTF8(msg));
    return wxString::Format(L"Win32 Error #%d (no text msg available)", ErrorId);
}

wxString WinApiError::DiagnosticText() const
{
    return m_message_diag + L"\n\t" + GetMsgFromWindows();
}

wxString WinApiError::UserText() const
{
    return m_message_user + L"\n\n" + GetMsgFromWindows();
}

// Returns a new heap object that the caller owns. The code comes in as an argument and errno is
// not read here. Codes without a case of their own, 0 included, become a BadStream whose message
// shows the number.
BaseException* FromErrno(const wxString& streamName, int errcode)
{
    switch (errcode)
    {
        case ENOENT:
            return new FileNotFound(streamName);
        case EACCES:
            return new AccessDenied(streamName);
        case EEXIST:
            // SetDiagMsg returns a reference to the object just made, so taking its address gives
            // the new pointer back as a BaseException pointer. The reason goes into the diagnostic
            // message only; the user's text names the path without it.
            return &(new CannotCreateStream(streamName))->SetDiagMsg(L"File already exists");
        case EMFILE:
            return &(new CannotCreateStream(streamName))->SetDiagMsg(L"Too many open files");
        case EBADF:
            return &(new BadStream(streamName))->SetDiagMsg(L"Bad file number");
        case EINVAL:
            return &(new BadStream(streamName))
                        ->SetDiagMsg(
                            L"Invalid argument? (likely caused by an unforgivable programmer error!)");
        case EPIPE:
            return &(new BadStream(streamName))->SetDiagMsg(L"Broken pipe");
        default:
            return &(new BadStream(streamName))
                        ->SetDiagMsg(wxString::Format(L"General file/stream error [errno: %d]", errcode));
    }
}

// --------------------------------------------------------------------------------------
//  Destructor guard
// --------------------------------------------------------------------------------------

wxString QualifiedFunctionName(const char* prettyFunction)
{
    // The argument list starts at the first "(" outside template brackets (an "operator()"
    // keeps its own pair); the name starts after the last space before it, outside brackets.
    const char* nameStart = prettyFunction;
    const char* end = prettyFunction;
    // Counts open angle brackets, so that spaces and parentheses in template arguments are passed
    // over: "void Foo<void (int)>::run(int)" gives "Foo<void (int)>::run".
    int depth = 0;
    for (; *end; ++end)
    {
        if (*end == '<')
            depth++;
        else if (*end == '>')
            depth--;
        else if (depth == 0 && *end == ' ')
            nameStart = end + 1;
        else if (depth == 0 && *end == '(')
        {
            // This marker is 21 characters long. Moving on by 20 lands on its closing parenthesis
            // and the loop's own step leaves it, so neither its parenthesis nor its space is taken
            // for a boundary: "void (anonymous namespace)::f()" gives "(anonymous namespace)::f".
            if (strncmp(end, "(anonymous namespace)", 21) == 0)
            {
                end += 20;
                continue;
            }
            // In "void X::operator()(int)" the first pair belongs to the name, so it is skipped
            // and the scan stops at the second "(". Requiring 8 characters since nameStart keeps
            // the look back at "operator" inside the string.
            if (end[1] == ')' && end - nameStart >= 8 && strncmp(end - 8, "operator", 8) == 0)
            {
                end++;
                continue;
            }
            break;
        }
    }
    // Without an argument list, end has reached the terminator and everything after the last space
    // outside brackets is returned.
    return fromUTF8(std::string(nameStart, end).c_str());
}

// Writes the function's name and the exception's text as two errors, then returns to the caller.
// The text is passed through "%s", so percent signs in it print as they are.
void ReportIgnored(const char* prettyFunction, const BaseException& ex)
{
    Console.WriteError(L"Unhandled BaseException in %s (ignored!):",
                       QualifiedFunctionName(prettyFunction).wc_str());
    Console.WriteError(L"%s", ex.DiagnosticText().wc_str());
}

// Works like the overload above, but what() supplies narrow bytes, which are converted from UTF-8
// before they are logged.
void ReportIgnored(const char* prettyFunction, const std::exception& ex)
{
    Console.WriteError(L"Unhandled std::exception in %s (ignored!):",
                       QualifiedFunctionName(prettyFunction).wc_str());
    Console.WriteError(L"%s", fromUTF8(ex.what()).wc_str());
}
} // namespace Exception
