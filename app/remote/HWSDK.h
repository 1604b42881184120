#pragma once
// The protocol driver of one hardware remote-control unit: finds the unit by polling its
// serial link, recognises its firmware, turns what it sends into commands and encodes
// display output for it. Firmware "1.50" to "3.00C" speaks key=value lines ending in CR,
// "4.00" binary frames ending in 0xFF; every byte on the link is scrambled both ways.
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "core/MMObj.h"
#include "remote/FastCrypt.h"
#include "remote/Serial.h"
#include "rtl/Delegate.h"

class TTimer;

using TMMRCUpdateEvent = TDelegate<void(TObject* Sender, bool Initial)>;
using TMMRCCommandEvent = TDelegate<void(TObject* Sender, int32_t Cmd, int32_t idx, int32_t Param)>;

// What On_RC_Command reports.
enum : int32_t {
  rcFound = 1,
  rcButton = 2,
  rcSpecialKey = 3,
  rcFaderStart = 4,
  rcFaderValue = 5,
  rcSearchWheel = 6,
  rcJogWheel = 7,
  rcPitchEncoder = 8,
  rcTrackEncoder = 9
};

inline constexpr int32_t RCBatchSize = 4096;
// A batch longer than this goes out at once.
inline constexpr int32_t RCBatchFlushAt = 448;
inline constexpr int32_t RCReceiveSize = 1024;
inline constexpr uint32_t RCLinkLossMs = 5000;
inline constexpr uint32_t RCJogQuietMs = 250;
inline constexpr int32_t RCLampCount = 37;

class TMMRemoteControl : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TMMRemoteControl, TMMNonVisualComponent)
 public:
  explicit TMMRemoteControl(TComponent* AOwner);
  ~TMMRemoteControl() override;

  TNotifyEvent On_Error;
  TNotifyEvent On_RC_Found;
  TNotifyEvent On_RC_Lost;
  TMMRCUpdateEvent On_RC_Update;
  TMMRCCommandEvent On_RC_Command;

  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value);
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  int32_t ErrorCode() const { return FSerial->ErrorCode(); }
  std::string ErrorText() const { return FSerial->ErrorText(); }
  bool Connected() const { return FConnected; }
  bool Initialising() const { return FInitialising; }
  std::string Version() const { return FVersion; }
  std::string UnitID() const { return FUnitID; }
  int32_t ProtocolKind() const { return FProtocolKind; }
  bool HasFaders() const { return FHasFaders; }
  bool Hold() const { return FHold; }
  void SetHold(bool Value);
  TSerial* Serial() const { return FSerial; }

  // Output primitives. Queued data is kept only while connected, initialising or closing
  // on an active port.
  void QueueBytes(const uint8_t* Data, int32_t Len);
  void QueueLine(const std::string& Text);
  void Flush(bool Reset);
  // False when another immediate send was running and nothing was sent.
  bool SendNow(const uint8_t* Data, int32_t Len);
  bool SendLineNow(const std::string& Text);
  // On the main thread: a link a send failed on is closed, the failure shown, and the
  // link opened again.
  void RestartFailedLink();
  // Lets one immediate send run at a time over all units; a send that finds it above 0
  // does not run.
  static std::atomic<int32_t>& ImmediateSends();
  void ResetDisplayCache();
  // The send scrambler over a buffer; also the serial link's keep-alive encoder.
  void ScrambleBlock(uint8_t* Buffer, int32_t Len);

  // Display operations; Deck is 0 or 1, any other is ignored. Texts are UTF-8.
  void SetLamp(int32_t Lamp, int32_t State, bool Blink);
  void SetDisplayMode(int32_t A, int32_t V);
  void SendRect(int32_t Deck, int32_t B, int32_t V, int32_t Len, int32_t Size, int32_t Pos);
  void ShowPreload(int32_t Deck, int32_t Percent);
  void InitLevelDisplay(int32_t Deck);
  void ShowLevels(int32_t Deck, int32_t LeftValue, int32_t LeftPeak, int32_t RightValue, int32_t RightPeak);
  void ShowText(int32_t Deck, const std::string& Text, bool Refresh, bool Scroll);
  void ShowPitch(int32_t Deck, int32_t Range, const std::string& Label, double Value, bool Highlight, bool Shown);
  void ShowPitchValue(int32_t Deck, double Value);
  void ShowTime(int32_t Deck, bool Blink, int32_t TimeMs, bool Suppress, bool CueBit, int32_t LowBit, bool ModeBit);
  void ShowTrackNumber(int32_t Deck, bool Shown, int32_t Number, bool Highlight);
  void ShowListPosition(int32_t Deck, bool Shown, int32_t Number, bool Highlight);
  void ShowBPM(int32_t Deck, bool Shown, double BPM, bool Highlight);
  void ShowTimeMode(int32_t Deck, int32_t Mode);
  void ShowTrackMode(int32_t Deck, bool On);
  void ShowLoopStartMark(int32_t Deck, bool On, bool Blink);
  void ShowLoopEndMark(int32_t Deck, bool On, bool Blink);
  void ShowContinuousMark(int32_t Deck, int32_t V);
  void ShowSinglePlay(int32_t Deck, int32_t V);
  void ShowShuffle(int32_t Deck, int32_t V);
  void ShowLoop(int32_t Deck, int32_t V);
  void ShowWheelMode(int32_t Deck, int32_t Mode);
  void ShowSymbol13(int32_t Deck, bool On);
  void ShowPitchMode(int32_t Deck, int32_t Mode, bool Blink);
  void ShowPosition(int32_t Deck, bool Shown, double Percent);

  // Closing 0 at connect, 1 at close.
  void ResetUnit(int32_t Closing);
  void Poll();
  void LinkTimer(TObject* Sender);
  void SerialRxData(TObject* Sender);
  void HandleTextLine(const std::string& Line);
  void HandleBinaryFrame(const uint8_t* Frame, int32_t Len);

  // Display text in the units' 8-bit codes: binary units get the glyph numbers of their
  // eight special characters, at most 128 characters.
  static std::string MapDisplayChars(const std::string& Text);
  static std::string TextUnitChars(const std::string& Text);

 protected:
  void SetDesigning(bool Value) override;
  virtual void DoFound();
  virtual void DoLost();
  virtual void DoUpdate(bool Initial);
  virtual void DoCommand(int32_t Cmd, int32_t idx, int32_t Param);

 private:
  void SerialError(TObject* Sender);
  void Receive(uint8_t B);
  bool Queuing() const;
  bool Binary() const { return FProtocolKind != 0; }
  void Frame(std::initializer_list<int32_t> Bytes);
  void DeckLine(int32_t Deck, char Key, const std::string& Text);
  void BlinkLamps();
  void SymbolFrame(int32_t Deck, int32_t Symbol, int32_t Value);
  void CountFrame(int32_t Code, int32_t Deck, bool Shown, int32_t Number, bool Highlight);
  void UploadGlyphs();

  struct TLampCache {
    int32_t State = -1;
    bool Blink = false;
    int32_t BlinkValue = 0;
  };
  struct TTextCache {
    std::string Text;
    bool Scroll = false;
    bool Refresh = false;
  };

  TSerial* FSerial = nullptr;
  TTimer* FTimer = nullptr;
  TFastCrypter FRxCrypt, FTxCrypt;
  int32_t FPort = 1;
  bool FActive = false;
  std::atomic<bool> FInitialising{false};
  std::atomic<bool> FClosing{false};
  uint32_t FTicks = 0;
  int32_t FDepth = 0;
  // Descrambled bytes read from the link and not yet cut, in the order they came: a handler
  // that waits (the "found" message) lets a nested call go on cutting where its caller was.
  std::deque<uint8_t> FPending;
  uint8_t FBatch[RCBatchSize];
  int32_t FBatchLen = 0;
  uint8_t FReceive[RCReceiveSize];
  int32_t FReceiveLen = 0;
  bool FDiscarding = false;
  TLampCache FLamps[RCLampCount];
  bool FBlinkPhase = false;
  TTextCache FTexts[2];
  int32_t FBPM[2] = {-1, -1};
  int64_t FPosition[2] = {-1, -1};
  int32_t FSymbols[2][6];
  std::atomic<bool> FConnected{false};
  std::string FVersion, FUnitID;
  std::atomic<int32_t> FProtocolKind{0};
  std::atomic<bool> FHasFaders{false};
  uint32_t FHandshakeTime = 0;
  bool FHold = false;
  TMMCriticalSection FLock;
  // The send scrambler's own lock: the serial thread's keep-alive takes only this one, so
  // closing the link under FLock cannot wait for a thread that waits for FLock.
  TMMCriticalSection FCryptLock;
  // A send the link refused, under FLock: the link timer restarts the link and shows it.
  std::string FSendFailure;
};
