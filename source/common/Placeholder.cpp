// Defines one zero-initialized global int with external linkage.
int qvCommonPlaceholder = 0;
