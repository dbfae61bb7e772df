#pragma once

// Helpers of the savestate file tests: files written and read with zlib and with the system's gzip.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "SaveData/SavestateFile.h"
#include "System/PluginErrors.h"
#include "System/SaveState.h"
#include "common/src/Utilities/WxTestSupport.h"

inline std::string narrow(const wxString& s)
{
    return std::string(s.mb_str());
}

inline std::vector<u8> fileBytes(const wxString& path)
{
    std::ifstream in(narrow(path), std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeGzip(const wxString& path, const std::vector<u8>& content)
{
    gzFile f = gzopen(narrow(path).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!content.empty())
    {
        ASSERT_EQ(gzwrite(f, content.data(), unsigned(content.size())), int(content.size()));
    }
    ASSERT_EQ(gzclose(f), Z_OK);
}

inline std::vector<u8> header(const char* sig16, u32 version)
{
    std::vector<u8> h(20);
    std::memcpy(h.data(), sig16, 16);
    std::memcpy(h.data() + 16, &version, 4);
    return h;
}

// The uncompressed content of a file, or empty when it is not a whole gzip stream.
inline std::vector<u8> gunzipWhole(const wxString& path)
{
    const std::string cmd = "gzip -dc '" + narrow(path) + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::vector<u8> out;
    u8 buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.insert(out.end(), buf, buf + n);
    return pclose(p) == 0 ? out : std::vector<u8>();
}

inline void fillBuffer(SafeArray<u8>& buffer, int size, u8 seed)
{
    buffer.ExactAlloc(size);
    std::mt19937 gen(seed);
    for (int i = 0; i < size; ++i)
        buffer[i] = u8(gen() % 7 + seed); // compresses, but not to nothing
}
