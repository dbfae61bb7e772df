#pragma once

// What happened, in order, across threads: the calls the test's fakes record by name.

#include <mutex>
#include <string>
#include <vector>

class CallLog
{
public:
    void Add(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(what);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> taken;
        taken.swap(m_calls);
        return taken;
    }
    int Count(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const std::string& c : m_calls)
            n += c == what;
        return n;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};
