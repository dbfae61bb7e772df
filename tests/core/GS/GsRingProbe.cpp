// Every test of the program starts with an empty GS ring: the GS thread never runs here to free it.
#include <gtest/gtest.h>

#include "GsRingProbe.h"

namespace
{
class GsRingRestart : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { GsRingProbe::restart(); }
};

const bool installed = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new GsRingRestart);
    return true;
}();
} // namespace
