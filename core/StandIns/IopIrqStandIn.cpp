// STAND-IN for the SIF engines (issue 27, H4): they move nothing. That issue defines these names in
// its own files and deletes this one.
#include "IOP/Sif.h"

void sif0Transfer() {}
void sif1Transfer() {}
