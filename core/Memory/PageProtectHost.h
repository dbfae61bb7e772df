#pragma once

// Host page access changes that are safe inside the page-fault signal handler.

// Makes one 4 KiB host page readable and writable; false when the host refuses. Throws nothing.
bool ramUnprotectPageInFault(void* page);
