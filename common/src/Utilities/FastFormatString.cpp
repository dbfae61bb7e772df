#include "Utilities/FastFormatString.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <vector>

#include "Utilities/TlsVariable.h"

// Builders stop growing at this size (characters for wide text, bytes for narrow text); a longer
// text is cut.
static constexpr size_t MaxFormatSize = 0x80000;
static constexpr size_t HeapFormatBufferSize = 2048;

FastFormatBuffers::FastFormatBuffers()
{
    for (ScopedAlignedAlloc& buffer : m_buffers)
        buffer.Alloc(BufferSize);
}

// --------------------------------------------------------------------------------------
//  The per-thread pool
// --------------------------------------------------------------------------------------

// True from the moment the pool variable has its key until its static destruction begins; builders
// used outside that window take heap buffers.
static bool FastFormatTlsAlive = false;

namespace
{
struct FastFormatTlsOwner
{
    Threading::BaseTlsVariable<FastFormatBuffers> FastFormatTls;

    FastFormatTlsOwner() { initFastFormatTls(); }
    ~FastFormatTlsOwner() { exitFastFormatTls(); }

    void initFastFormatTls() { FastFormatTlsAlive = FastFormatTls.HasKey(); }
    void exitFastFormatTls()
    {
        FastFormatTlsAlive = false;
        FastFormatTls.Dispose();
    }
} fastFormatTlsOwner;
} // namespace

ScopedAlignedAlloc* GetFormatBuffer(bool& fromHeap)
{
    if (FastFormatTlsAlive)
    {
        FastFormatBuffers& pool = fastFormatTlsOwner.FastFormatTls.GetRef();
        if (pool.m_depth < FastFormatBuffers::BufferCount)
        {
            fromHeap = false;
            return &pool.m_buffers[pool.m_depth++];
        }
    }
    fromHeap = true;
    return new ScopedAlignedAlloc(HeapFormatBufferSize);
}

static void releaseFormatBuffer(ScopedAlignedAlloc* buffer, bool fromHeap)
{
    if (fromHeap)
        delete buffer;
    else if (FastFormatTlsAlive)
        fastFormatTlsOwner.FastFormatTls.GetRef().m_depth--;
}

wxString fromUTF8(const char* text)
{
    return wxString::FromUTF8(text);
}

// --------------------------------------------------------------------------------------
//  Wide formats
// --------------------------------------------------------------------------------------

// The C run time's wide formatter takes %s and %c as narrow arguments; ours take them as wide ones
// (%hs, %hc, %S and %C stay narrow). Rewrites a format for the run time.
static void translateWideFormat(const wchar_t* fmt, wchar_t* out)
{
    while (*fmt)
    {
        if (*fmt != L'%')
        {
            *out++ = *fmt++;
            continue;
        }
        *out++ = *fmt++;
        if (*fmt == L'%')
        {
            *out++ = *fmt++;
            continue;
        }
        // Positional index, flags, width and precision.
        while (*fmt && wcschr(L"0123456789$#-+ '.*", *fmt))
            *out++ = *fmt++;
        const wchar_t* length = fmt;
        while (*fmt && wcschr(L"hlLqjzZt", *fmt))
            fmt++;
        const size_t lengthChars = fmt - length;
        const wchar_t conv = *fmt;
        if ((conv == L's' || conv == L'c') && lengthChars == 0)
            *out++ = L'l';
        else if ((conv == L's' || conv == L'c') && lengthChars == 1 && *length == L'h')
            length++;
        else if ((conv == L'S' || conv == L'C') && lengthChars == 0)
        {
            *out++ = conv == L'S' ? L's' : L'c';
            fmt++;
            continue;
        }
        while (length < fmt)
            *out++ = *length++;
        if (conv)
            *out++ = *fmt++;
    }
    *out = 0;
}

// A translated copy of a wide format; short formats stay on the stack.
class WideFormat
{
    wchar_t m_local[256];
    std::vector<wchar_t> m_heap;
    const wchar_t* m_fmt;

public:
    explicit WideFormat(const wchar_t* fmt)
    {
        // Each conversion grows by at most one character ("%s" -> "%ls").
        const size_t needed = wcslen(fmt) * 2 + 1;
        wchar_t* out = m_local;
        if (needed > std::size(m_local))
        {
            m_heap.resize(needed);
            out = m_heap.data();
        }
        translateWideFormat(fmt, out);
        m_fmt = out;
    }
    WideFormat(const WideFormat&) = delete;
    WideFormat& operator=(const WideFormat&) = delete;

    operator const wchar_t*() const { return m_fmt; }
};

// --------------------------------------------------------------------------------------
//  FastFormatUnicode
// --------------------------------------------------------------------------------------

FastFormatUnicode::FastFormatUnicode() : m_dest(GetFormatBuffer(m_fromHeap))
{
    m_dest->GetPtrAs<wxChar>()[0] = 0;
}

FastFormatUnicode::~FastFormatUnicode()
{
    releaseFormatBuffer(m_dest, m_fromHeap);
}

FastFormatUnicode& FastFormatUnicode::WriteV(const wxChar* fmt, va_list args)
{
    const WideFormat format(fmt);
    // The caller's errno may still be wanted (an error being reported).
    const int savedErrno = errno;
    for (;;)
    {
        const size_t capacity = m_dest->GetSizeInBytes() / sizeof(wxChar);
        wxChar* text = m_dest->GetPtrAs<wxChar>();

        va_list argsCopy;
        va_copy(argsCopy, args);
        // -1 when the text did not fit, and -1 with EILSEQ at an encoding error (also one met after
        // the text ran past the end).
        errno = 0;
        const int written = vswprintf(text + m_Length, capacity - m_Length, format, argsCopy);
        const bool encodingError = written < 0 && errno == EILSEQ;
        va_end(argsCopy);
        text[capacity - 1] = 0;

        if (capacity >= MaxFormatSize)
        {
            // The run time terminates the text at an encoding error but not at an overflow.
            m_Length += written >= 0 ? written : wcslen(text + m_Length);
            break;
        }
        // The text ends at an encoding error; more room helps only when it filled the buffer.
        const size_t kept = encodingError ? wcslen(text + m_Length) : 0;
        if (encodingError && m_Length + kept + 1 < capacity)
        {
            m_Length += kept;
            break;
        }
        const size_t textLength = written >= 0 ? written : capacity + capacity / 4;
        if (m_Length + textLength < capacity)
        {
            m_Length += textLength;
            break;
        }
        m_dest->Resize((m_Length + textLength + 128) * sizeof(wxChar));
    }
    errno = savedErrno;
    return *this;
}

FastFormatUnicode& FastFormatUnicode::WriteV(const char* fmt, va_list args)
{
    wxString converted;
    {
        FastFormatAscii narrow;
        narrow.WriteV(fmt, args);
        converted = fromUTF8(narrow.c_str());
    }
    const size_t count = converted.length();
    const size_t needed = m_Length + count + 64;
    if (m_dest->GetSizeInBytes() / sizeof(wxChar) < needed)
        m_dest->Resize(needed * sizeof(wxChar));
    wxChar* text = m_dest->GetPtrAs<wxChar>();
    wmemcpy(text + m_Length, converted.wc_str(), count + 1);
    m_Length += count;
    return *this;
}

FastFormatUnicode& FastFormatUnicode::Write(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    WriteV(fmt, args);
    va_end(args);
    return *this;
}

FastFormatUnicode& FastFormatUnicode::Write(const wxChar* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    WriteV(fmt, args);
    va_end(args);
    return *this;
}

FastFormatUnicode& FastFormatUnicode::ToUpper()
{
    wxChar* text = m_dest->GetPtrAs<wxChar>();
    for (int i = 0; i < m_Length; ++i)
        text[i] = towupper(text[i]);
    return *this;
}

wxString FastFormatUnicode::ToString() const
{
    return wxString(c_str(), m_Length);
}

// --------------------------------------------------------------------------------------
//  FastFormatAscii
// --------------------------------------------------------------------------------------

FastFormatAscii::FastFormatAscii() : m_dest(GetFormatBuffer(m_fromHeap))
{
    m_dest->GetPtrAs<char>()[0] = 0;
}

FastFormatAscii::~FastFormatAscii()
{
    releaseFormatBuffer(m_dest, m_fromHeap);
}

int FastFormatAscii::Length() const
{
    return strlen(c_str());
}

FastFormatAscii& FastFormatAscii::WriteV(const char* fmt, va_list args)
{
    const size_t length = strlen(c_str());
    for (;;)
    {
        const size_t size = m_dest->GetSizeInBytes();
        char* text = m_dest->GetPtrAs<char>();

        va_list argsCopy;
        va_copy(argsCopy, args);
        const int written = vsnprintf(text + length, size - length, fmt, argsCopy);
        va_end(argsCopy);
        text[size - 1] = 0;

        if (size >= MaxFormatSize)
            break;
        const size_t needed = written >= 0 ? length + written : length + size + size / 4;
        if (needed < size)
            break;
        m_dest->Resize(needed + 128);
    }
    return *this;
}

FastFormatAscii& FastFormatAscii::Write(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    WriteV(fmt, args);
    va_end(args);
    return *this;
}
