#pragma once

// The IOP's "host:" device.

// Sets the root folder of the "host:" device from a narrow ELF path.
void hostSetRootFromElf(const char* elfPath);

// Closes every open "host:" file.
void hostReset();
