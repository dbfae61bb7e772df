#pragma once

#include <cstdlib>
#include <new>
#include <pthread.h>

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"

namespace Threading
{
// A per-thread instance of T over a thread-specific key: created on a thread's first use, destroyed
// when the thread ends. The thread that disposes the variable loses its instance at once.
template <typename T>
class BaseTlsVariable
{
protected:
    pthread_key_t m_key = 0;
    bool m_hasKey = false;
    bool m_IsDisposed = false;

public:
    BaseTlsVariable() { CreateKey(); }
    virtual ~BaseTlsVariable() { Dispose(); }
    BaseTlsVariable(const BaseTlsVariable&) = delete;
    BaseTlsVariable& operator=(const BaseTlsVariable&) = delete;

    T* GetPtr() const
    {
        if (m_hasKey)
        {
            if (void* existing = pthread_getspecific(m_key))
                return static_cast<T*>(existing);
        }
        void* block = nullptr;
        if (posix_memalign(&block, 16, sizeof(T)) != 0 || !block)
            throw Exception::OutOfMemory(L"thread local storage variable instance");
        T* instance = static_cast<T*>(block);
        try
        {
            CreateInstance(instance);
        }
        catch (...)
        {
            free(block);
            throw;
        }
        if (m_hasKey)
            pthread_setspecific(m_key, instance);
        return instance;
    }

    T& GetRef() const { return *GetPtr(); }
    // False when the key could not be created: every GetPtr then builds a fresh instance.
    bool HasKey() const { return m_hasKey; }
    T* operator->() const { return GetPtr(); }

    void Dispose()
    {
        if (m_IsDisposed)
            return;
        m_IsDisposed = true;
        KillKey();
    }

protected:
    // Builds one thread's instance in place.
    virtual void CreateInstance(T* result) const { new (result) T(); }

    static void DestroyInstance(void* instance)
    {
        static_cast<T*>(instance)->~T();
        free(instance);
    }

    void CreateKey()
    {
        if (m_hasKey)
            return;
        if (pthread_key_create(&m_key, DestroyInstance) != 0)
        {
            pxFailDev(L"Thread Local Storage Error: key creation failed.  This will most likely lead to a "
                      L"rapid application crash.");
            return;
        }
        m_hasKey = true;
    }

    void KillKey()
    {
        if (!m_hasKey)
            return;
        if (void* instance = pthread_getspecific(m_key))
        {
            pthread_setspecific(m_key, nullptr);
            DestroyInstance(instance);
        }
        pthread_key_delete(m_key);
        m_hasKey = false;
    }
};
} // namespace Threading
