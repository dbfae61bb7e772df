#pragma once

// Seeds of the random tests. The default run takes each test's fixed seed, so that CI gives one
// verdict for one commit; the slow run (TAVRO_SLOW_TESTS=1) draws fresh ones; a seed given in the
// environment wins over both, to repeat a failure.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include "Utilities/Types.h"

inline u32 envNumber(const char* name, u32 fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? static_cast<u32>(std::strtoul(text, nullptr, 0)) : fallback;
}

inline bool slowTestRun()
{
    const char* text = std::getenv("TAVRO_SLOW_TESTS");
    return text && std::string(text) == "1";
}

inline u32 randomTestSeed(const char* envName, u32 fixedSeed)
{
    return envNumber(envName, slowTestRun() ? std::random_device{}() : fixedSeed);
}

// The command line that runs the current test alone under the given environment assignments.
inline std::string repeatCommand(const std::string& environment)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = test ? std::string(test->test_suite_name()) + "." + test->name() : "*";
    return environment + " " + program_invocation_name + " --gtest_filter='" + filter + "'";
}
