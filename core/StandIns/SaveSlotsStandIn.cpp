// STAND-IN for the savestate slots (W1): there are no slot files, so saving and loading do nothing
// and the slot does not move. That unit defines these names in its own files and deletes this one.
#include "gui/SaveSlots.h"

void States_FreezeCurrentSlot() {}
void States_DefrostCurrentSlot() {}
void States_CycleSlotForward() {}
void States_CycleSlotBackward() {}
void States_SelectSlot(int) {}
