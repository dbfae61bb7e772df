#include "Memory/PageProtectHost.h"

#include <sys/mman.h>

bool ramUnprotectPageInFault(void* page)
{
    // mprotect is async-signal-safe; ProtectMemory would throw from inside the signal handler.
    return mprotect(page, 0x1000, PROT_READ | PROT_WRITE) == 0;
}
