/*
 * Keeps the log and the result overrides in two containers under one mutex. Formatted records pass
 * through kitRecord, which copies text and bytes, so callers may reuse their memory. The readers
 * return pointers into the stored entries, so these must be used before the log grows or is reset.
 */
#include "KitLog.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
struct Entry
{
    std::string text;
    std::vector<unsigned char> data;
};

// Plug-ins may be called from more than one thread (the GS from its own).
std::mutex logLock;
std::vector<Entry> entries;
std::map<std::string, int> results;
} // namespace

void kitRecord(const char* text, const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::lock_guard<std::mutex> lock(logLock);
    // Null data gives an empty range whatever the size.
    entries.push_back({text, std::vector<unsigned char>(bytes, bytes + (bytes ? size : 0))});
}

void kitRecordf(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    // Text beyond 1023 characters is cut off.
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    // logLock is not recursive, so it must not be held here: kitRecord takes it.
    kitRecord(text, nullptr, 0);
}

int kitCallCount()
{
    std::lock_guard<std::mutex> lock(logLock);
    return int(entries.size());
}

const char* kitCallText(int index)
{
    std::lock_guard<std::mutex> lock(logLock);
    // An index out of range, negatives included, makes at() throw.
    return entries.at(size_t(index)).text.c_str();
}

const void* kitCallData(int index, size_t* size)
{
    std::lock_guard<std::mutex> lock(logLock);
    const Entry& entry = entries.at(size_t(index));
    *size = entry.data.size();
    return entry.data.empty() ? nullptr : entry.data.data();
}

void kitReset()
{
    std::lock_guard<std::mutex> lock(logLock);
    entries.clear();
    results.clear();
}

void kitSetResult(const char* key, int value)
{
    std::lock_guard<std::mutex> lock(logLock);
    results[key] = value;
}

int kitResult(const char* key, int usual)
{
    std::lock_guard<std::mutex> lock(logLock);
    const auto it = results.find(key);
    // find, unlike operator[], adds no entry for a missing key.
    return it == results.end() ? usual : it->second;
}
