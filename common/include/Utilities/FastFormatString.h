#pragma once

#include <cstdarg>

#include "Utilities/ScopedAlloc.h"

// Per-thread scratch buffers for composing messages without heap strings. Builders borrow one
// from the calling thread's pool and give it back when they end; they are scope objects and end
// in reverse order of creation on the thread that created them.

// A small fixed text buffer, for per-thread results that must outlive the call.
template <int Length>
struct pxMiniCharBuffer
{
    wxChar chars[Length];
};

// The per-thread pool: three 1024-byte buffers, and how many of them are lent.
class FastFormatBuffers
{
public:
    static constexpr unsigned BufferCount = 3;
    static constexpr size_t BufferSize = 1024;

    unsigned m_depth = 0;
    ScopedAlignedAlloc m_buffers[BufferCount];

    FastFormatBuffers();
};

// Lends a pool buffer, or a new 2048-byte heap buffer when the pool is exhausted or not alive
// (static construction and destruction).
ScopedAlignedAlloc* GetFormatBuffer(bool& fromHeap);

// Converts UTF-8 text; text that is not valid UTF-8 converts to an empty string.
wxString fromUTF8(const char* text);

// Builds wide text. In wide formats %s and %c take wide arguments (%hs and %S narrow ones).
class FastFormatUnicode
{
protected:
    ScopedAlignedAlloc* m_dest;
    bool m_fromHeap;
    int m_Length = 0; // in characters, without the terminator

public:
    FastFormatUnicode();
    virtual ~FastFormatUnicode();
    FastFormatUnicode(const FastFormatUnicode&) = delete;
    FastFormatUnicode& operator=(const FastFormatUnicode&) = delete;

    FastFormatUnicode& Write(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    FastFormatUnicode& Write(const wxChar* fmt, ...);
    FastFormatUnicode& WriteV(const char* fmt, va_list args);
    FastFormatUnicode& WriteV(const wxChar* fmt, va_list args);

    FastFormatUnicode& ToUpper();

    wxString ToString() const;
    const wxChar* c_str() const { return m_dest->GetPtrAs<wxChar>(); }
    int Length() const { return m_Length; }
};

// Builds narrow text.
class FastFormatAscii
{
protected:
    ScopedAlignedAlloc* m_dest;
    bool m_fromHeap;

public:
    FastFormatAscii();
    virtual ~FastFormatAscii();
    FastFormatAscii(const FastFormatAscii&) = delete;
    FastFormatAscii& operator=(const FastFormatAscii&) = delete;

    FastFormatAscii& Write(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    FastFormatAscii& WriteV(const char* fmt, va_list args);

    const char* c_str() const { return m_dest->GetPtrAs<char>(); }
    int Length() const;
};
