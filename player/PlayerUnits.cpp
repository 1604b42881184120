#include "PlayerUnits.h"

#include "cd/MMCDRead.h"
#include "devices/Layer.h"
#include "drivers/KrnlDriver.h"
#include "engine/MMEngine.h"
#include "mpeg/MMMPEG.h"
#include "mpeg/dll/QuilletDLL.h"
#include "titles/Global.h"

void InitPlayerUnits() {
  InitGlobals();
  // The player opens the real-time driver's device itself and takes an older driver.
  KrnlDriverUsePlayerForm(true);
  // A ".WAV" file that holds MPEG audio plays through the MPEG class.
  SetMpegPlayerBuild(true);
  // A title on a data CD keeps that drive's door locked while it plays.
  EngineCDReaderFactory = &MakeCDReaderDoor;
  // The decoder group is optional: without it MPEG titles use the program's own decoder.
  LoadMP3DecoderDLL();
}

void DonePlayerUnits() {
  LayerDoneDrivers();
  EngineCDReaderFactory = nullptr;
  SetMpegPlayerBuild(false);
  DoneGlobals();
}
