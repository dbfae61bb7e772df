// STAND-IN for the IOP interpreter and the "host:" device (issue 42, I3): the interpreter runs
// nothing and reports every cycle used; the "host:" root is not kept; the IOP console text is
// written undecoded. That issue defines these names in its own files and deletes this one.
#include "IOP/IopHost.h"
#include "R3000ACpuProvider.h"
#include "StandIns/StandIn.h"

R3000ACpuProvider iopInterpreter = StandIn::inertIopBackEnd(StandIn::ignore);
R3000ACpuProvider* iopCpu = &iopInterpreter;

void hostSetRootFromElf(const char*) {}
void hostReset() {}

#include "Utilities/Console.h"

// The text as it stands, without decoding.
void iopConsoleWrite(const char* text)
{
    Console.Write(wxString::FromUTF8(text));
}
