// STAND-IN for the EE hardware register handlers (issue 26, H3): every hardware page reads 0 and
// ignores writes; the program's text output goes to the console. That issue defines these names in
// its own files and deletes this one.
#include "HwHandlers.h"
#include "Utilities/Console.h"

const VtlbHandlerSet eeHwPageHandlers[15] = {};

void hwSetIntcPageHandlers() {}

void eeConsoleWriteLn(const wxString& text)
{
    Console.WriteLine(7, L"%s", text.wc_str());
}
