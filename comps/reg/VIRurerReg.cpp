// The registration module: the standard audio-file classes and the order in which the
// registry asks them (lowest first). Each format's unit adds its line here.
#include "VIRurerReg.h"

#include "cd/MMCDAFile.h"
#include "mpeg/MMMPEG.h"
#include "wave/MMWMA.h"
#include "wave/MMWave.h"
#include "wave/VIRurer.h"

void RegisterAudioFileClasses() {
  RegisterAudioFileClass(FileClassOf<TMMMPEGFile>(), 1);
  RegisterAudioFileClass(FileClassOf<TMMWMAFile>(), 2);
  RegisterAudioFileClass(FileClassOf<TMMCDAFile>(), 4);
  RegisterAudioFileClass(FileClassOf<TMMWaveFile>(), 5);
}

namespace {

// The standard classes are registered when the program starts, and the registry is
// freed when it ends.
struct TRegistryLifetime {
  TRegistryLifetime() { RegisterAudioFileClasses(); }
  ~TRegistryLifetime() { FreeAudioFileClasses(); }
} RegistryLifetime;

}  // namespace
