/*
 * Checks the messages, the captured state and the cloning of the EE's address exceptions. An
 * exception stores pc and the delay-slot flag from cpuRegs when it is built, so the tests change
 * cpuRegs afterwards to tell stored values from live ones.
 */
#include <memory>

#include <gtest/gtest.h>

#include "EE/R5900Exceptions.h"

class R5900ExceptionTest : public ::testing::Test
{
protected:
    void SetUp() override { cpuRegs = {}; }
    void TearDown() override { cpuRegs = {}; }
};

TEST_F(R5900ExceptionTest, AddressFaultsNameTheAddressAndDirection)
{
    EXPECT_EQ(R5900Exception::TLBMiss(0x30000000, false).Message(), L"TLB Miss, addr=0x30000000 [load]");
    const R5900Exception::AddressError error(0x80000003, true);
    EXPECT_EQ(error.Message(), L"Address error, addr=0x80000003 [store]");
    EXPECT_EQ(error.Address, 0x80000003u);
    EXPECT_TRUE(error.OnWrite);
}

TEST_F(R5900ExceptionTest, SnapshotKeepsThePcWhileTheReportShowsTheLiveOne)
{
    cpuRegs.pc = 0x00100008;
    cpuRegs.branchFlag = 1;
    const R5900Exception::TLBMiss miss(0x1234, true);
    cpuRegs.pc = 0xBFC00010;
    cpuRegs.branchFlag = 0;

    EXPECT_EQ(miss.GetPc(), 0x00100008u);
    EXPECT_TRUE(miss.IsDelaySlot());
    EXPECT_EQ(miss.FormatMessage(), L"(EE pc:BFC00010) TLB Miss, addr=0x1234 [store]");
}

TEST_F(R5900ExceptionTest, CloneRethrowsItsOwnType)
{
    cpuRegs.pc = 0x400;
    std::unique_ptr<Exception::Ps2Generic> clone(R5900Exception::TLBMiss(0x30000000, false).Clone());
    // With the live pc cleared, the 0x400 seen in the handler can only come from the clone.
    cpuRegs.pc = 0;
    try
    {
        clone->Rethrow();
    }
    catch (const R5900Exception::TLBMiss& ex)
    {
        EXPECT_EQ(ex.GetPc(), 0x400u);
        EXPECT_EQ(ex.Address, 0x30000000u);
        EXPECT_FALSE(ex.OnWrite);
        return;
    }
    catch (const Exception::Ps2Generic&)
    {
    }
    // Reached when nothing was thrown, and also when the clone was thrown as its base type, which
    // the second handler swallows.
    FAIL() << "Rethrow did not throw a TLBMiss";
}
