// STAND-IN for the IOP hardware registers and root counters (issue 41, I2): the IOP register
// pages read 0 and ignore writes from the EE side. That issue defines these names in its own files
// and deletes this one.
#include "IOP/IopHwHandlers.h"

IopHwRegisterBlock iopHwRegs = {};

const VtlbHandlerSet iopHwHandlers = {};
const VtlbHandlerSet iopHwPage1Handlers = {};
const VtlbHandlerSet iopHwPage3Handlers = {};
const VtlbHandlerSet iopHwPage8Handlers = {};
