// The registration module: the standard audio-file classes and the order in which the
// registry asks them (lowest first). Each format's unit adds its line here.
#include "cd/MMCDAFile.h"
#include "mpeg/MMMPEG.h"
#include "MMWMA.h"
#include "MMWave.h"
#include "VIRurer.h"

void RegisterAudioFileClasses() {
  RegisterAudioFileClass(FileClassOf<TMMMPEGFile>(), 1);
  RegisterAudioFileClass(FileClassOf<TMMWMAFile>(), 2);
  RegisterAudioFileClass(FileClassOf<TMMCDAFile>(), 4);
  RegisterAudioFileClass(FileClassOf<TMMWaveFile>(), 5);
}
