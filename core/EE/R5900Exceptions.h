#pragma once

// Faults of the emulated EE that travel as host exceptions. They form their own tree, apart from
// Exception::BaseException, and each keeps a snapshot of the EE registers taken when it was built
// so a report shows the machine as it was at the fault.

#include "R5900.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Types.h"

namespace Exception
{
class Ps2Generic
{
protected:
    wxString m_message;

public:
    virtual ~Ps2Generic() = default;

    virtual u32 GetPc() const = 0;
    virtual bool IsDelaySlot() const = 0;
    virtual wxString Message() const { return m_message; }
    [[noreturn]] virtual void Rethrow() const = 0;
    virtual Ps2Generic* Clone() const = 0;
};
} // namespace Exception

class BaseR5900Exception : public Exception::Ps2Generic
{
    TAVRO_EXCEPTION_CLONE(BaseR5900Exception)

    R5900Registers cpuState;

    u32 GetPc() const override { return cpuState.pc; }
    // branchFlag, not a reserved word of the snapshot: those are never written, so they always read 0.
    bool IsDelaySlot() const override { return cpuState.branchFlag != 0; }

    // The message behind the live EE pc (not the snapshot's): "(EE pc:%8.8X) ".
    wxString FormatMessage() const;

protected:
    BaseR5900Exception() = default;
    void Init(const wxString& msg);
};

namespace R5900Exception
{
class BaseAddressError : public BaseR5900Exception
{
    TAVRO_EXCEPTION_CLONE(BaseAddressError)

    bool OnWrite = false;
    u32 Address = 0;

protected:
    BaseAddressError() = default;
    // The message is the text followed by ", addr=0x%x [%s]" with "store" or "load".
    void Init(u32 address, bool onWrite, const wxString& text);
};

// Own Rethrow/Clone in each, so one caught as BaseAddressError rethrows or copies as itself, unsliced.
class AddressError : public BaseAddressError
{
    TAVRO_EXCEPTION_CLONE(AddressError)

    AddressError(u32 address, bool onWrite) { Init(address, onWrite, L"Address error"); }
};

class TLBMiss : public BaseAddressError
{
    TAVRO_EXCEPTION_CLONE(TLBMiss)

    TLBMiss(u32 address, bool onWrite) { Init(address, onWrite, L"TLB Miss"); }
};
} // namespace R5900Exception
