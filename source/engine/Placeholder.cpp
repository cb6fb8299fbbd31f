// Defines one global integer, set to zero, and nothing else.
int qvEnginePlaceholder = 0;
