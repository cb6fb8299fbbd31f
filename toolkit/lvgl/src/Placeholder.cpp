// Defines one global integer with external linkage, initialised to zero.
int lvToolkitPlaceholder = 0;
