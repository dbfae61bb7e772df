#include "x86/GeneratedCodeGate.h"

#include <pthread.h>

#include <utility>

#include "Utilities/Assertions.h"

// Saves the callee-saved registers, records the stack in *savedEsp and calls code; returns 0 when
// the code returns, 1 when genCodeLeaveTo comes back through the exit.
extern "C" u32 genCodeEnter(u32* savedEsp, const void* code);
// Restores the stack recorded by genCodeEnter and leaves through its exit.
extern "C" [[noreturn]] void genCodeLeaveTo(const u32* savedEsp);

// EMMS on the way out: code that used MMX leaves the x87 tags full, which C++ code does not expect.
asm(R"(
    .text
    .p2align 4
    .globl genCodeEnter
    .hidden genCodeEnter
    .type genCodeEnter, @function
genCodeEnter:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movl 24(%esp), %ecx
    movl %esp, (%eax)
    call *%ecx
    xorl %eax, %eax
.LgenCodeExit:
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size genCodeEnter, .-genCodeEnter

    .p2align 4
    .globl genCodeLeaveTo
    .hidden genCodeLeaveTo
    .type genCodeLeaveTo, @function
genCodeLeaveTo:
    movl 4(%esp), %ecx
    movl (%ecx), %esp
    emms
    cld
    movl $1, %eax
    jmp .LgenCodeExit
    .size genCodeLeaveTo, .-genCodeLeaveTo
)");

thread_local bool genCodeCallerIsGenerated = false;

namespace
{
thread_local GeneratedCodeGate* activeGate = nullptr;
}

void GeneratedCodeGate::Run(const void* code)
{
    // Kept for a run of the same gate that a routine called from its code starts.
    GeneratedCodeGate* const outerGate = activeGate;
    const bool outerCaller = genCodeCallerIsGenerated;
    const u32 outerEsp = m_savedEsp;
    // Cancellation unwinds the stack, and the unwinder stops at the first generated frame: the
    // thread would end there with every destructor above it skipped and every lock it holds left
    // held. No cancellation point acts while generated code is on the stack; a request made
    // meanwhile acts at the thread's next one after the run.
    int cancelState;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    activeGate = this;
    genCodeCallerIsGenerated = true;
    const u32 left = genCodeEnter(&m_savedEsp, code);
    activeGate = outerGate;
    genCodeCallerIsGenerated = outerCaller;
    m_savedEsp = outerEsp;
    pthread_setcancelstate(cancelState, nullptr);
    if (left)
    {
        std::exception_ptr pending = std::exchange(m_pending, nullptr);
        std::rethrow_exception(pending);
    }
}

void genCodeParkException(std::exception_ptr e)
{
    activeGate->m_pending = std::move(e);
}

void genCodeLeave()
{
    pxAssert(activeGate);
    genCodeLeaveTo(&activeGate->m_savedEsp);
}
