// The mixing desk: its rooms made and owned.
#include "Desk.h"

TDesk::TDesk(TDeckHost& DeckHost, TAutoPlayHost& AutoHost, TMonitorHost& MonitorHost, TRecorderHost& RecorderHost,
             TRemoteMirrorHost& MirrorHost)
    : Auto(std::make_unique<TAutoPlay>(AutoHost)),
      Mirror(std::make_unique<TRemoteMirror>(MirrorHost)),
      Recorder(std::make_unique<TMainRecorder>(RecorderHost)),
      Monitor(std::make_unique<TMonitorPlayer>(MonitorHost)) {
  for (int32_t D = 0; D < DeckCount; ++D) Decks[D] = std::make_unique<TDeck>(DeckHost, D);
}

void TDesk::MakePads(TSamplerPadsHost& Host) { Pads = std::make_unique<TSamplerPads>(Host); }

void TDesk::MakeCommands(TCommandsHost& Host) { Commands = std::make_unique<TCommands>(Host); }
