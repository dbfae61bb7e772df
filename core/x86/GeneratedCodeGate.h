#pragma once

// Entry to and exit from generated code. The unwinder cannot walk generated frames, so no C++
// exception may cross one. Generated code is entered only through a gate, which saves the
// registers it enters with; every routine that generated code calls and that can throw is wrapped
// in genCodeBoundary, which catches what it throws, parks it in the gate and leaves straight back
// to the gate's exit, where the gate rethrows it in C++ (a setjmp/longjmp pair without libc's
// checks).

#include <cxxabi.h>

#include <cstddef>
#include <exception>
#include <type_traits>

#include "Utilities/Types.h"

// Parks the exception in this thread's innermost gate.
void genCodeParkException(std::exception_ptr e);
// Leaves for the exit of the innermost gate. Nothing with a destructor may be live in the frames
// between that gate and here.
[[noreturn]] void genCodeLeave();

class GeneratedCodeGate
{
public:
    // Calls code (generated, ending in RET) with the stack 4-byte aligned and the thread's
    // cancellation held off. What a boundary parked is rethrown here; the registers the code
    // changed are restored either way.
    void Run(const void* code);

private:
    friend void genCodeParkException(std::exception_ptr e);
    friend void genCodeLeave();

    u32 m_savedEsp = 0; // the gate's stack below its saved registers
    std::exception_ptr m_pending;
};

// True while generated code run by this thread's innermost gate is the current caller: a
// boundary clears it for the routine it wraps and puts it back, so an exception is parked only by
// the boundary that generated code called directly; any other boundary rethrows normally.
// The flag cannot see a plain routine between generated code and a boundary: such a routine would
// be left without its destructors running. Every routine generated code calls (handler tables
// included) must therefore itself be a boundary.
extern thread_local bool genCodeCallerIsGenerated;

template <auto Fn>
struct GenCodeBoundary;

template <typename Pointer>
class GenCodeBoundaryPtr;

// A boundary as a value, for tables whose entries generated code calls: only genCodeBoundaryPtr
// makes one, so such a table cannot be given a routine that is not a boundary. It is one pointer,
// as generated code reads it; null means none.
template <typename R, typename... A>
class GenCodeBoundaryPtr<R(TAVRO_FASTCALL*)(A...)>
{
public:
    using Pointer = R(TAVRO_FASTCALL*)(A...);

    constexpr GenCodeBoundaryPtr() = default;
    constexpr GenCodeBoundaryPtr(std::nullptr_t) {}

    R operator()(A... args) const { return m_fn(args...); }
    constexpr Pointer get() const { return m_fn; }
    constexpr explicit operator bool() const { return m_fn != nullptr; }
    constexpr bool operator==(const GenCodeBoundaryPtr& other) const { return m_fn == other.m_fn; }
    constexpr bool operator!=(const GenCodeBoundaryPtr& other) const { return m_fn != other.m_fn; }

private:
    template <auto Fn>
    friend struct GenCodeBoundary;
    constexpr explicit GenCodeBoundaryPtr(Pointer fn) : m_fn(fn) {}

    Pointer m_fn = nullptr;
};

template <typename R, typename... A, R(TAVRO_FASTCALL* Fn)(A...)>
struct GenCodeBoundary<Fn>
{
    static R TAVRO_FASTCALL Call(A... args)
    {
        const bool fromGenerated = genCodeCallerIsGenerated;
        genCodeCallerIsGenerated = false;
        try
        {
            if constexpr (std::is_void_v<R>)
            {
                Fn(args...);
                genCodeCallerIsGenerated = fromGenerated;
                return;
            }
            else
            {
                R result = Fn(args...);
                genCodeCallerIsGenerated = fromGenerated;
                return result;
            }
        }
        catch (const abi::__forced_unwind&)
        {
            // Cancellation cannot be stopped. It is held off while generated code runs, so this one
            // comes from a C++ caller.
            genCodeCallerIsGenerated = fromGenerated;
            throw;
        }
        catch (...)
        {
            genCodeCallerIsGenerated = fromGenerated;
            if (!fromGenerated)
                throw;
            genCodeParkException(std::current_exception());
        }
        genCodeLeave();
    }

    static constexpr GenCodeBoundaryPtr<R(TAVRO_FASTCALL*)(A...)> Ptr()
    {
        return GenCodeBoundaryPtr<R(TAVRO_FASTCALL*)(A...)>(&Call);
    }
};

// The fastcall routine Fn as one that generated code may call even when Fn throws; called from
// C++ (an interpreter), it throws as Fn does.
template <auto Fn>
inline constexpr auto genCodeBoundary = &GenCodeBoundary<Fn>::Call;

// The same boundary as a value that a table of boundaries takes.
template <auto Fn>
inline constexpr auto genCodeBoundaryPtr = GenCodeBoundary<Fn>::Ptr();
