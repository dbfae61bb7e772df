/*
 * Builds the message of an EE fault and stores it with the register snapshot; an address fault
 * adds its address and direction first.
 */
#include "R5900Exceptions.h"

#include "Utilities/FastFormatString.h"

wxString BaseR5900Exception::FormatMessage() const
{
    FastFormatUnicode text;
    text.Write("(EE pc:%8.8X) ", cpuRegs.pc);
    return text.ToString() + Message();
}

void BaseR5900Exception::Init(const wxString& msg)
{
    m_message = msg;
    cpuState = cpuRegs;
}

namespace R5900Exception
{
void BaseAddressError::Init(u32 address, bool onWrite, const wxString& text)
{
    FastFormatUnicode suffix;
    // A load from 0x1000 appends ", addr=0x1000 [load]".
    suffix.Write(", addr=0x%x [%s]", address, onWrite ? "store" : "load");
    BaseR5900Exception::Init(text + suffix.ToString());
    OnWrite = onWrite;
    Address = address;
}
} // namespace R5900Exception
