// STAND-IN for the savestate stream (issue 21, S1): loading a buffer reads nothing. That issue
// defines SavestateLoader in its own files and deletes this one.
#include "System/SaveState.h"

void SavestateLoader::FreezeAll() {}
