// Supplies a function that takes nothing and simply returns zero.
int tavroPlaceholder2() { return 0; }
