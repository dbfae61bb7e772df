#pragma once

#include "Utilities/Types.h"

// An owned heap byte buffer aligned to 16 bytes. Alloc and Resize raise Exception::OutOfMemory
// on failure.
class ScopedAlignedAlloc
{
protected:
    void* m_buffer = nullptr;
    size_t m_size = 0;

public:
    explicit ScopedAlignedAlloc(size_t size = 0);
    virtual ~ScopedAlignedAlloc();
    ScopedAlignedAlloc(const ScopedAlignedAlloc&) = delete;
    ScopedAlignedAlloc& operator=(const ScopedAlignedAlloc&) = delete;

    // Drops the contents and allocates size bytes (none for 0). On failure the buffer is empty.
    virtual void Alloc(size_t size);
    // Reallocates keeping the contents; on failure the old block and size stay.
    virtual void Resize(size_t size);

    size_t GetSizeInBytes() const { return m_size; }
    void* GetPtr() const { return m_buffer; }

    template <typename T>
    T* GetPtrAs() const
    {
        return static_cast<T*>(m_buffer);
    }
};
