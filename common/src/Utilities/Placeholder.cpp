// Takes no arguments, touches no state and returns 0.
int tavroPlaceholder() { return 0; }
