#pragma once

#include <string>
#include <vector>

#include "VU/BaseVuCpuProvider.h"
#include "common/src/Utilities/RecordingWriter.h"

// What the recording back ends were asked to do, in order: "<name> <operation>[ <value>]".
inline std::vector<std::string>& backEndLog()
{
    static std::vector<std::string> log;
    return log;
}

// A vector-unit back end that records its operations and can be told to fail its Reserve.
class RecordingVuProvider : public BaseVuCpuProvider
{
public:
    std::string name;
    u32 cacheMegs = 0;
    void (*reserveFails)() = nullptr;

    explicit RecordingVuProvider(std::string n, u32 megs = 0) : name(std::move(n)), cacheMegs(megs) {}
    ~RecordingVuProvider() override { backEndLog().push_back(name + " destroyed"); }

    const char* GetShortName() const override { return name.c_str(); }
    const wchar_t* GetLongName() const override { return L"Recording VU back end"; }

    void Reserve() override
    {
        backEndLog().push_back(name + " Reserve");
        if (reserveFails)
            reserveFails();
    }
    void Shutdown() override { backEndLog().push_back(name + " Shutdown"); }
    void Reset() override { backEndLog().push_back(name + " Reset"); }
    void Execute(u32) override {}
    void ExecuteBlock(bool) override {}
    void Clear(u32, u32) override {}
    u32 GetCacheReserve() const override { return cacheMegs; }
    void SetCacheReserve(u32 megs) override
    {
        cacheMegs = megs;
        backEndLog().push_back(name + " SetCacheReserve " + std::to_string(megs));
    }
};

// The recorded WriteLn texts with the colour each was written in (20 where none was set).
inline std::vector<std::pair<int, std::wstring>> coloredLines()
{
    std::vector<std::pair<int, std::wstring>> lines;
    int color = 20;
    for (const RecordedCall& c : recordedCalls())
    {
        if (c.op == L"SetColor")
            color = c.color;
        else if (c.op == L"WriteLn")
            lines.push_back({color, c.text});
    }
    return lines;
}

// How many recorded lines contain the text.
inline int linesContaining(const std::wstring& text)
{
    int count = 0;
    for (const auto& line : coloredLines())
        count += line.second.find(text) != std::wstring::npos;
    return count;
}
