#pragma once

// The call log of the test plug-in kit. Every kit plug-in links this one shared library, so all of
// them append to the same log in arrival order, and a test that links it reads the log directly.
// Entries are texts such as "GSinit", "PADinit 3", "SPU2write 0x1f90019a 0x8000" or, for the
// identity exports, "GS:PS2EgetLibName"; an entry may also keep bytes the plug-in was handed (the
// GIF data of a GS transfer, the state of a freeze).

#include <cstddef>
#include <cstdio>

#define KITLOG_API extern "C" __attribute__((visibility("default")))

KITLOG_API void kitRecord(const char* text, const void* data, size_t size);
KITLOG_API void kitRecordf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KITLOG_API int kitCallCount();
KITLOG_API const char* kitCallText(int index);
// The bytes kept with the entry (null with a size of 0 when none).
KITLOG_API const void* kitCallData(int index, size_t* size);
// Clears the log and every result override.
KITLOG_API void kitReset();

// Result overrides: the kit entry point named by key returns value instead of its usual result.
// Keys are export names ("PADtest", "GSopen"); the freeze entries use the name, "/" and the mode
// ("USBfreeze/1").
KITLOG_API void kitSetResult(const char* key, int value);
KITLOG_API int kitResult(const char* key, int usual);

// The colour (0xRRGGBB) the kit's GS fills the window it is opened with.
constexpr unsigned kitGsColour = 0x2A7FD4;

// The byte a kit DMA entry that reads into memory (device to memory) stores at index k of the
// memory it is handed.
inline unsigned char kitDmaByte(size_t k)
{
    return static_cast<unsigned char>(0x5A ^ (k * 3));
}

// A DMA entry of the kit: "<name> <memory pointer> <size>". Memory-to-device entries keep the bytes
// they were handed; device-to-memory entries fill them with kitDmaByte and keep what they wrote.
inline void kitDmaTransfer(const char* name, void* memory, size_t size, size_t bytes, bool intoMemory)
{
    unsigned char* data = static_cast<unsigned char*>(memory);
    if (intoMemory)
        for (size_t k = 0; k < bytes; ++k)
            data[k] = kitDmaByte(k);
    char text[96];
    std::snprintf(text, sizeof(text), "%s %p %zu", name, memory, size);
    kitRecord(text, data, bytes);
}

#ifdef KITLOG_CXX_HELPERS
#include <string>
#include <vector>

// Every entry's text, in order.
inline std::vector<std::string> kitCalls()
{
    std::vector<std::string> calls;
    for (int i = 0; i < kitCallCount(); ++i)
        calls.emplace_back(kitCallText(i));
    return calls;
}

// The bytes of the last entry whose text is text (empty when there is none).
inline std::vector<unsigned char> kitLastData(const std::string& text)
{
    for (int i = kitCallCount() - 1; i >= 0; --i)
    {
        if (text == kitCallText(i))
        {
            size_t size = 0;
            const unsigned char* data = static_cast<const unsigned char*>(kitCallData(i, &size));
            return std::vector<unsigned char>(data, data + size);
        }
    }
    return {};
}
#endif
