/*
 * Each close call returns at once, in whatever order they come.
 */
#include "Debugging.h"

void CloseOutputFile() {}
void CloseOruStatsFile() {}
void CloseOruDualAudioStatsFile() {}
