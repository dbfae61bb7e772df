#pragma once

#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "Utilities/Exceptions.h"

// Owned containers of plain elements sized at run time. Their point is the failure report: a
// failed allocation raises Exception::OutOfMemory naming the container and the sizes involved.

namespace SafeArrayDetail
{
// Reallocates a block to count elements of the given size; null on failure, including a count
// whose byte size does not fit in size_t.
void* ResizeBlock(void* block, int count, size_t elementSize);
} // namespace SafeArrayDetail

// A named array resized exactly.
template <typename T>
class SafeArray
{
    static_assert(std::is_trivially_copyable<T>::value, "SafeArray holds plain elements");

public:
    wxString Name = L"Unnamed";

protected:
    T* m_ptr = nullptr;
    int m_size = 0;

    // Reallocates the block to count elements (allocates when there is none); null on failure.
    virtual T* ResizeMemory(int count)
    {
        return static_cast<T*>(SafeArrayDetail::ResizeBlock(m_ptr, count, sizeof(T)));
    }

public:
    virtual ~SafeArray() { free(m_ptr); }

    SafeArray() = default;
    explicit SafeArray(int count)
    {
        if (count == 0)
            return;
        m_ptr = SafeArray::ResizeMemory(count);
        if (!m_ptr)
            throw Exception::OutOfMemory(Name).SetDiagMsg(
                wxString::Format(L"Called from 'SafeArray::ctor' [size=%d]", count));
        m_size = count;
    }
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;

    virtual SafeArray<T>* Clone() const
    {
        SafeArray<T>* copy = new SafeArray<T>(m_size);
        if (m_size)
            memcpy(copy->m_ptr, m_ptr, sizeof(T) * m_size);
        return copy;
    }

    // Makes the array hold exactly newSize elements, keeping the contents up to the smaller size.
    // A failure leaves the old block and size.
    void ExactAlloc(int newSize)
    {
        if (newSize == m_size)
            return;
        if (newSize == 0)
        {
            // realloc to 0 would free the block and look like a failure.
            free(m_ptr);
            m_ptr = nullptr;
            m_size = 0;
            return;
        }
        T* block = ResizeMemory(newSize);
        if (!block)
            throw Exception::OutOfMemory(Name).SetDiagMsg(wxString::Format(
                L"Called from 'SafeArray::ExactAlloc' [oldsize=%d] [newsize=%d]", m_size, newSize));
        m_ptr = block;
        m_size = newSize;
    }

    int GetLength() const { return m_size; }
    size_t GetSizeInBytes() const { return sizeof(T) * m_size; }
    T* GetPtr(int index = 0) const { return m_ptr + index; }
    T& operator[](int index) const { return m_ptr[index]; }
};

// A named list that grows in chunks.
template <typename T>
class SafeList
{
    static_assert(std::is_trivially_copyable<T>::value, "SafeList holds plain elements");

public:
    wxString Name = L"Unnamed";
    // Elements added beyond a request when the list grows.
    int ChunkSize = 1024;

protected:
    T* m_ptr = nullptr;
    int m_allocsize = 0;
    int m_length = 0;

    virtual T* ResizeMemory(int count)
    {
        return static_cast<T*>(SafeArrayDetail::ResizeBlock(m_ptr, count, sizeof(T)));
    }

public:
    virtual ~SafeList() { free(m_ptr); }

    explicit SafeList(int initialCapacity = 0)
    {
        if (initialCapacity == 0)
            return;
        m_ptr = SafeList::ResizeMemory(initialCapacity);
        if (!m_ptr)
            throw Exception::OutOfMemory(Name).SetDiagMsg(
                wxString::Format(L"called from 'SafeList::ctor' [length=%d]", m_length));
        m_allocsize = initialCapacity;
    }
    SafeList(const SafeList&) = delete;
    SafeList& operator=(const SafeList&) = delete;

    virtual SafeList<T>* Clone() const
    {
        SafeList<T>* copy = new SafeList<T>(m_length);
        if (m_length)
            memcpy(copy->m_ptr, m_ptr, sizeof(T) * m_length);
        copy->m_length = m_length;
        return copy;
    }

    // Ensures capacity for count elements.
    void MakeRoomFor(int count)
    {
        if (count <= m_allocsize)
            return;
        T* block = count <= INT_MAX - ChunkSize ? ResizeMemory(count + ChunkSize) : nullptr;
        if (!block)
            throw Exception::OutOfMemory(Name).SetDiagMsg(wxString::Format(
                L"Called from 'SafeList::MakeRoomFor' [oldlen=%d] [newlen=%d]", m_length, count));
        m_ptr = block;
        m_allocsize = count + ChunkSize;
    }

    // Appends a copy of the element, growing as needed; returns its index.
    int Add(const T& item)
    {
        MakeRoomFor(m_length + 1);
        m_ptr[m_length] = item;
        return m_length++;
    }

    // Empties the list, keeping its block.
    void Clear() { m_length = 0; }

    int GetLength() const { return m_length; }
    int GetCapacity() const { return m_allocsize; }
    T* GetPtr(int index = 0) const { return m_ptr + index; }
    T& operator[](int index) const { return m_ptr[index]; }
};
