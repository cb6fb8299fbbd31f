// Defines the global int qvGuiPlaceholder, zero at start, visible to other files through external
// linkage.
int qvGuiPlaceholder = 0;
