#pragma once

// The savestate slots: the current slot (0-9) and saving to and loading from its file.

// Saves the machine to the current slot unless a load or save is pending.
void States_FreezeCurrentSlot();
// Loads the machine from the current slot under the same rule.
void States_DefrostCurrentSlot();
// The current slot moves by +1 / -1 (mod 10) and is announced.
void States_CycleSlotForward();
void States_CycleSlotBackward();
// The current slot becomes the given one (0-9) and is announced.
void States_SelectSlot(int slot);
