// Executable pages for emitter tests: generated code runs in place, so tests map their own
// read/write/execute memory until the code-cache reserves exist.
#pragma once

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

#include "x86emitter.h"

class ExecutableBuffer
{
public:
    explicit ExecutableBuffer(size_t size = 1 << 16) : m_size(size)
    {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("mmap of executable test pages failed");
        m_base = static_cast<u8*>(p);
        // 0xCC (INT3) fills unwritten bytes, so a stray jump traps instead of sliding on.
        memset(m_base, 0xCC, size);
        xSetPtr(m_base);
    }
    ~ExecutableBuffer() { munmap(m_base, m_size); }
    ExecutableBuffer(const ExecutableBuffer&) = delete;
    ExecutableBuffer& operator=(const ExecutableBuffer&) = delete;

    u8* base() const { return m_base; }
    size_t size() const { return m_size; }

private:
    u8* m_base;
    size_t m_size;
};
