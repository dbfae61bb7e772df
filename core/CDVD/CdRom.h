#pragma once

// The legacy CD-ROM controller, as the IOP event test drives it.

// The command completion of IOP event 17 and the sector read of IOP event 18.
void cdrInterrupt();
void cdrReadInterrupt();
