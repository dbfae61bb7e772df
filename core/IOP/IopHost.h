#pragma once

// The IOP's "host:" device.

// Sets the root folder of the "host:" device from a narrow ELF path.
void hostSetRootFromElf(const char* elfPath);

// Closes every open "host:" file.
void hostReset();

// Writes text of the IOP's debug character port on the console as the IOP's standard output, as
// it is (no line break added).
void iopConsoleWrite(const char* text);
