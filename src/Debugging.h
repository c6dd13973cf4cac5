// The plug-in's trace sinks. They discard everything: no trace text is written anywhere.
#pragma once

void CloseOutputFile();
void CloseOruStatsFile();
void CloseOruDualAudioStatsFile();
