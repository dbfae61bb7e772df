/*
 * Checks that code run through GeneratedCodeGate comes back to its C++ caller with the registers
 * intact, whether its callee returns, throws or meets a thread cancellation request. emitCaller
 * writes a small routine that calls a C++ function wrapped in genCodeBoundary; an exception thrown
 * there is parked, the rest of the routine is skipped, and Run rethrows it in C++. The callees
 * report through file-level variables that the tests read afterwards.
 */
#include "x86/GeneratedCodeGate.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "TestCodeCache.h"
#include "x86emitter.h"

namespace
{
int calls = 0;
u32 received = 0;

void TAVRO_FASTCALL throwRuntime(u32 value)
{
    received = value;
    throw std::runtime_error("raised " + std::to_string(value));
}

u32 TAVRO_FASTCALL doubled(u32 value)
{
    ++calls;
    return value * 2;
}

// A boundary that calls another one: the inner one must rethrow, the outer one must park.
void TAVRO_FASTCALL viaInnerBoundary(u32 value)
{
    // The destructor raises calls only when this frame is unwound; an inner boundary that parked
    // the exception would jump over the frame and leave calls at 0.
    struct Counted
    {
        ~Counted() { ++calls; }
    } counted;
    genCodeBoundary<throwRuntime>(value);
}

u32 storedAfterCall = 0;

// Shared at file level so that runInnerCode can enter the gate again while its first run is still
// active.
GeneratedCodeGate sharedGate;
const void* innerCode = nullptr;

// Runs more code through the gate whose code called it; that code raises.
void TAVRO_FASTCALL runInnerCode(u32)
{
    sharedGate.Run(innerCode);
}

// Clobbers every register the gate must restore, calls fn with ecx = 7 and stores 1 after the
// call (which must not run when fn leaves through the gate).
const void* emitCaller(const void* fn, u32 at = 0)
{
    // Routines emitted at the same offset overwrite each other, so two that must exist together
    // need different values of at.
    u8* const code = testCodeCache() + at;
    xSetPtr(code);
    for (const xReg32& r : {ebx, esi, edi, ebp})
        xEmitMovRegImm(r, static_cast<s32>(0xDEAD0000 | r.id), true);
    // Fastcall takes its first argument in ecx, so the callee sees 7.
    xEmitMovRegImm(ecx, 7, true);
    xCALL_Func(fn);
    xMOV.EmitMemImm(xPtr32[&storedAfterCall], 1);
    xEmitRet();
    return code;
}

// Values live across the call in callee-saved registers; a gate that failed to restore them
// would change the sum.
u32 runAndSum(GeneratedCodeGate& gate, const void* code, u32 a, u32 b)
{
    // Volatile keeps the compiler from folding the sum into a constant, so x and y are computed
    // before the run and needed after it. The extra 1000 marks the exception path: 2 and 3 give 6
    // + 15 = 21 on a normal return, 4 and 5 give 12 + 25 + 1000 = 1037 on a throw.
    volatile u32 va = a, vb = b;
    const u32 x = va * 3, y = vb * 5;
    try
    {
        gate.Run(code);
    }
    catch (const std::runtime_error&)
    {
        return x + y + 1000;
    }
    return x + y;
}
// A thread that runs generated code whose callee meets a cancellation point after the thread was
// asked to end.
struct CancelledRun
{
    // Only these two are accessed by both threads at once; the plain flags are read after
    // pthread_join, which orders them.
    std::atomic<bool> started{false}, cancelRequested{false};
    bool calleeReturned = false, runReturned = false, unwound = false;
    const void* code = nullptr;
};
CancelledRun* cancelledRun = nullptr;

void TAVRO_FASTCALL reachCancellationPoint(u32)
{
    cancelledRun->started = true;
    // sched_yield is not a cancellation point, so the usleep below is the first one met with the
    // request pending.
    while (!cancelledRun->cancelRequested)
        sched_yield();
    usleep(1000);
    cancelledRun->calleeReturned = true;
}

void* runCancelledCode(void*)
{
    // Cancellation unwinds the thread's stack and runs this destructor, which shows that the
    // frames were not simply dropped.
    struct Unwound
    {
        ~Unwound() { cancelledRun->unwound = true; }
    } unwound;
    GeneratedCodeGate gate;
    gate.Run(cancelledRun->code);
    cancelledRun->runReturned = true;
    // The request is still pending after the run and takes effect here, so the join yields
    // PTHREAD_CANCELED rather than the null below.
    pthread_testcancel();
    return nullptr;
}
} // namespace

TEST(GeneratedCodeGate, CancellationActsOnlyAfterTheRunReturns)
{
    CancelledRun run;
    cancelledRun = &run;
    run.code = emitCaller(reinterpret_cast<const void*>(genCodeBoundary<reachCancellationPoint>));
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, runCancelledCode, nullptr), 0);
    // Waiting for started makes the request arrive while the generated code is inside its callee;
    // cancelRequested is set only once pthread_cancel has succeeded.
    while (!run.started)
        sched_yield();
    ASSERT_EQ(pthread_cancel(thread), 0);
    run.cancelRequested = true;
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_TRUE(run.calleeReturned) << "the callee's sleep must not act on the request";
    EXPECT_TRUE(run.runReturned);
    EXPECT_TRUE(run.unwound) << "the thread's own frames must unwind when it ends";
}

TEST(GeneratedCodeGate, NormalReturnAndParkedExceptionBothRestoreTheCaller)
{
    GeneratedCodeGate gate;
    calls = 0;
    storedAfterCall = 0;
    EXPECT_EQ(runAndSum(gate, emitCaller(reinterpret_cast<const void*>(genCodeBoundary<doubled>)), 2, 3),
              21u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(storedAfterCall, 1u);

    storedAfterCall = 0;
    const void* code = emitCaller(reinterpret_cast<const void*>(genCodeBoundary<throwRuntime>));
    EXPECT_EQ(runAndSum(gate, code, 4, 5), 1037u);
    EXPECT_EQ(received, 7u);
    EXPECT_EQ(storedAfterCall, 0u) << "the code after the throwing call must not run";

    try
    {
        // Runs the same code again through a gate that has already parked one exception, this time
        // checking that the message survives.
        gate.Run(code);
        FAIL() << "the parked exception must be rethrown";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "raised 7");
    }
    EXPECT_FALSE(genCodeCallerIsGenerated) << "the gate puts the caller flag back";
}

TEST(GeneratedCodeGate, BoundaryCalledFromCppThrowsNormally)
{
    EXPECT_THROW(genCodeBoundary<throwRuntime>(3), std::runtime_error);
    EXPECT_EQ(genCodeBoundary<doubled>(21), 42u);
}

TEST(GeneratedCodeGate, OnlyTheBoundaryCalledByGeneratedCodeParks)
{
    GeneratedCodeGate gate;
    calls = 0;
    storedAfterCall = 0;
    EXPECT_THROW(gate.Run(emitCaller(reinterpret_cast<const void*>(genCodeBoundary<viaInnerBoundary>))),
                 std::runtime_error);
    EXPECT_EQ(calls, 1) << "the inner boundary rethrew, so the frame between ran its destructor";
    EXPECT_EQ(storedAfterCall, 0u);
}

TEST(GeneratedCodeGate, ARunStartedFromItsOwnCodeLeavesToTheRightExit)
{
    calls = 0;
    // Placed at 0x100 so that the outer routine, emitted at 0, does not overwrite it.
    innerCode = emitCaller(reinterpret_cast<const void*>(genCodeBoundary<throwRuntime>), 0x100);
    const void* outer = emitCaller(reinterpret_cast<const void*>(genCodeBoundary<runInnerCode>));
    // The inner Run rethrows into runInnerCode, whose own boundary parks the exception again for
    // the outer Run. That one throws to runAndSum, giving 3 + 5 + 1000.
    EXPECT_EQ(runAndSum(sharedGate, outer, 1, 1), 1008u);
    EXPECT_EQ(
        runAndSum(sharedGate, emitCaller(reinterpret_cast<const void*>(genCodeBoundary<doubled>)), 1, 1), 8u)
        << "the gate works on after both exits";
}
