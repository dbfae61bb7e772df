// The savestate slots for the hotkey tests: the slot moves as the real unit moves it, and every
// call is recorded.
#include "SaveSlotsStub.h"

#include "SaveData/SaveSlots.h"

namespace SaveSlotsStub
{
int currentSlot = 0;
std::vector<std::string> calls;
} // namespace SaveSlotsStub

using namespace SaveSlotsStub;

void States_FreezeCurrentSlot()
{
    calls.push_back("freeze " + std::to_string(currentSlot));
}

void States_DefrostCurrentSlot()
{
    calls.push_back("defrost " + std::to_string(currentSlot));
}

void States_CycleSlotForward()
{
    currentSlot = (currentSlot + 1) % 10;
    calls.push_back("select " + std::to_string(currentSlot));
}

void States_CycleSlotBackward()
{
    currentSlot = (currentSlot + 9) % 10;
    calls.push_back("select " + std::to_string(currentSlot));
}

void States_SelectSlot(int slot)
{
    currentSlot = slot;
    calls.push_back("select " + std::to_string(currentSlot));
}
