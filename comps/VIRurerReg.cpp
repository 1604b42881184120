// The registration module: the standard audio-file classes and the order in which the
// registry asks them (lowest first). Each format's unit adds its line here.
#include "MMWave.h"
#include "VIRurer.h"

void RegisterAudioFileClasses() {
  RegisterAudioFileClass(FileClassOf<TMMWaveFile>(), 5);
}
