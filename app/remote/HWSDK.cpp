/*
 * Drives a remote control unit over a scrambled serial link, in text lines ended by a carriage
 * return or in binary frames ended by 0xFF. Display calls build a line or frame and add it to a
 * batch under FLock, and Flush passes the batch to SendNow, which scrambles it in blocks. Received
 * bytes are descrambled in order, cut by Receive and turned into On_RC_Command events. The link
 * timer polls until a unit gives its version and ID, then flushes, refreshes the display and
 * detects a lost link. Display caches drop repeated values, so they must be reset whenever the
 * unit's display may differ.
 */
#include "remote/HWSDK.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/MMString.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "vcl/ExtCtrls.h"
#include "win/Log.h"
#include "win/Windows.h"
#include "winmm/MMTimer.h"

MM_IMPLEMENT_CLASS(TMMRemoteControl)

namespace {

// HandleTextLine compares the whole version text, so a unit with another version is not connected.
// Only "4.00" selects binary frames there.
const char* const KnownVersions[] = {"1.50", "3.00", "3.00B", "3.00C", "4.00"};

// Code is the character replaced. Pattern holds the same five columns as Columns in hexadecimal,
// followed by a zero byte, so the two must be changed together.
struct TGlyph {
  uint8_t Code;
  const char* Pattern;
  uint8_t Columns[5];
};
// clang-format off
const TGlyph Glyphs[8] = {{196, "781514157800", {0x78, 0x15, 0x14, 0x15, 0x78}},
                          {228, "205554557800", {0x20, 0x55, 0x54, 0x55, 0x78}},
                          {214, "3C4342433C00", {0x3C, 0x43, 0x42, 0x43, 0x3C}},
                          {246, "384544453800", {0x38, 0x45, 0x44, 0x45, 0x38}},
                          {220, "3E4140413E00", {0x3E, 0x41, 0x40, 0x41, 0x3E}},
                          {252, "3C4140217C00", {0x3C, 0x41, 0x40, 0x21, 0x7C}},
                          {223, "7E0149493600", {0x7E, 0x01, 0x49, 0x49, 0x36}},
                          {177, "00242E240000", {0x00, 0x24, 0x2E, 0x24, 0x00}}};
// clang-format on

// The units read hexadecimal digits in lower case.
template <typename... Ts>
std::string HexFormat(const std::string& Fmt, const Ts&... Args) {
  return LowerCase(Format(Fmt, Args...));
}

// A title's control characters would end a text line early or break a frame.
std::string PlainUnitText(const std::string& Text, char Missing) {
  std::string s = Utf8ToWin1252(Text, Missing);
  for (char& c : s)
    if (uint8_t(c) < 32) c = ' ';
  return s;
}

std::string RightAlign(const std::string& Text, size_t Width) {
  // Longer text is returned whole, not cut.
  return Text.size() >= Width ? Text : std::string(Width - Text.size(), ' ') + Text;
}

// Bit 7 is the sign and the masked bits are the size, not two's complement: 0x83 with mask 0x3F
// gives -3.
int32_t Signed(uint8_t B, uint8_t Mask) { return (B & 0x80) ? -int32_t(B & Mask) : int32_t(B & Mask); }

// The symbol slots that are cached: 0 track mode, 4 and 5 the loop marks.
int32_t SymbolSlot(int32_t Symbol) { return Symbol == 0 ? 0 : Symbol == 4 ? 1 : Symbol == 5 ? 2 : -1; }

}  // namespace

TMMRemoteControl::TMMRemoteControl(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  FSerial = new TSerial(this);
  FSerial->SetBaudrate(19200);
  FSerial->SetDataBits(d8bit);
  FSerial->SetParity(paNone);
  FSerial->SetStopBits(st1bit);
  FSerial->SetPort(1);
  FSerial->SetNotifyErrors(neEvent);
  FSerial->OnRxData = TNotifyEvent(this, &TMMRemoteControl::SerialRxData);
  FSerial->OnError = TNotifyEvent(this, &TMMRemoteControl::SerialError);
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(100);
  FTimer->OnTimer = TNotifyEvent(this, &TMMRemoteControl::LinkTimer);
  // Both directions start from the seed that ResetUnit also uses for text units.
  FRxCrypt.State = FastCryptSeed;
  FTxCrypt.State = FastCryptSeed;
  ResetDisplayCache();
}

TMMRemoteControl::~TMMRemoteControl() {
  // Runs while the timer and port still exist, since it uses both to say goodbye to the unit.
  SetActive(false);
  delete FTimer;
  FTimer = nullptr;
  delete FSerial;
  FSerial = nullptr;
}

void TMMRemoteControl::SetDesigning(bool Value) {
  TMMNonVisualComponent::SetDesigning(Value);
  if (FSerial) FSerial->ChangeDesigning(Value);
}

void TMMRemoteControl::SetPort(int32_t Value) {
  if (Value == FPort) return;
  FPort = Value;
  // An open link is closed and opened again, because the port number is only handed to the serial
  // object on activation.
  if (FActive) {
    SetActive(false);
    SetActive(true);
  }
}

void TMMRemoteControl::SetActive(bool Value) {
  if (Value) {
    FActive = true;
    FTimer->SetEnabled(true);
    if (!FSerial->Active()) {
      FSerial->SetPort(FPort);
      FSerial->SetActive(true);
    }
    return;
  }
  FActive = false;
  if (FSerial && FSerial->Active()) {
    // FConnected goes false below, and this flag keeps Queuing() true so that ResetUnit can still
    // queue its closing lines.
    FClosing = true;
    if (FConnected) {
      FConnected = false;
      FHasFaders = false;
      FSerial->KeepAlive = false;
      // Drops what was waiting and empties the caches, so the closing values are not held back as
      // repeats.
      Flush(true);
      ResetUnit(1);
    }
    TMMSectionLock lock(&FLock);
    FTimer->SetEnabled(false);
    FSerial->SetActive(false);
    FVersion.clear();
    FProtocolKind = 0;
  }
  if (FTimer) FTimer->SetEnabled(false);
  FClosing = false;
}

// Hold is taken only for a connected unit of protocol kind 0. SerialRxData clears it again after
// its pass.
void TMMRemoteControl::SetHold(bool Value) { FHold = FConnected && FProtocolKind == 0 && Value; }

void TMMRemoteControl::SerialError(TObject*) { On_Error(this); }

// ---------------------------------------------------------------------------------
// Output primitives.

bool TMMRemoteControl::Queuing() const { return (FConnected || FInitialising || FClosing) && FSerial->Active(); }

void TMMRemoteControl::QueueBytes(const uint8_t* Data, int32_t Len) {
  if (Len <= 0 || !Queuing()) return;
  bool sendNow;
  {
    TMMSectionLock lock(&FLock);
    // A batch an immediate send could not take grows: it is sent first, and what still
    // does not fit is dropped rather than overrun.
    if (FBatchLen + Len > RCBatchSize) {
      Flush(false);
      if (FBatchLen + Len > RCBatchSize) {
        LogMessage("Remote control: display batch full, frame dropped");
        return;
      }
    }
    memcpy(FBatch + FBatchLen, Data, size_t(Len));
    FBatchLen += Len;
    // Decided under the lock but acted on after it is released. Smaller batches wait for the
    // timer's flush.
    sendNow = FBatchLen > RCBatchFlushAt;
  }
  if (sendNow) Flush(false);
}

void TMMRemoteControl::QueueLine(const std::string& Text) {
  std::string line = Text + '\r';
  QueueBytes(reinterpret_cast<const uint8_t*>(line.data()), int32_t(line.size()));
}

void TMMRemoteControl::Flush(bool Reset) {
  TMMSectionLock lock(&FLock);
  if (Reset) {
    FBatchLen = 0;
    ResetDisplayCache();
    return;
  }
  if (!Queuing() || FBatchLen == 0) return;
  std::vector<uint8_t> batch(FBatch, FBatch + FBatchLen);
  // A batch that could not go out now goes with the next flush.
  if (!SendNow(batch.data(), int32_t(batch.size()))) return;
  // Only the bytes that were sent leave the front, limited to what the batch still holds. Bytes
  // added behind them move up and wait for the next flush.
  const int32_t sent = std::min<int32_t>(int32_t(batch.size()), FBatchLen);
  memmove(FBatch, FBatch + sent, size_t(FBatchLen - sent));
  FBatchLen -= sent;
}

std::atomic<int32_t>& TMMRemoteControl::ImmediateSends() {
  // One counter is shared by the instances of this class, so it limits sends across units, not
  // just within one.
  static std::atomic<int32_t> Count{0};
  return Count;
}

bool TMMRemoteControl::SendNow(const uint8_t* Data, int32_t Len) {
  if (!FSerial->Active()) return false;
  // Whoever raises the count from 0 may send. Others step back at once and get false instead of
  // waiting, and Flush then keeps its batch.
  if (ImmediateSends().fetch_add(1) != 0) {
    ImmediateSends().fetch_sub(1);
    return false;
  }
  std::string failure;
  bool failed = false;
  for (int32_t at = 0; at < Len && !failed; at += SerialBlockSize) {
    const int32_t n = std::min<int32_t>(SerialBlockSize, Len - at);
    uint8_t piece[SerialBlockSize];
    memcpy(piece, Data + at, size_t(n));
    // Held over both scrambling and sending. The scrambler's state depends on the bytes before, so
    // blocks must reach the port in the order they were scrambled or the unit loses step.
    TMMSectionLock lock(&FCryptLock);
    ScrambleBlock(piece, n);
    try {
      FSerial->SendBlock(piece, n);
    } catch (const Exception& e) {
      failure = e.Message();
      failed = true;
    }
  }
  ImmediateSends().fetch_sub(1);
  if (failed) {
    // The rest of this send is dropped; the link starts over on the main thread. The
    // display thread sends under the hardware form's lock, and a message box waits for
    // the main thread, which may itself be waiting for that lock.
    TMMSectionLock lock(&FLock);
    // The first failure is kept until the timer takes it. The result is still true after a
    // failure, so Flush discards the batch instead of repeating it.
    if (FSendFailure.empty()) FSendFailure = failure;
  }
  return true;
}

void TMMRemoteControl::RestartFailedLink() {
  std::string failure;
  {
    TMMSectionLock lock(&FLock);
    // Taking the text also clears it, so a timer tick that arrives while the box is open does not
    // restart the link again.
    failure.swap(FSendFailure);
  }
  if (failure.empty()) return;
  // The port closes and opens under the unit's lock, which every batched send holds: no
  // other thread is inside the port while it goes. The box is shown with no lock held.
  {
    TMMSectionLock lock(&FLock);
    FSerial->SetActive(false);
  }
  MessageBox(nullptr, failure.c_str(), "Error", MB_OK | MB_ICONERROR);
  TMMSectionLock lock(&FLock);
  FSerial->SetActive(true);
}

bool TMMRemoteControl::SendLineNow(const std::string& Text) {
  std::string line = Text + '\r';
  return SendNow(reinterpret_cast<const uint8_t*>(line.data()), int32_t(line.size()));
}

void TMMRemoteControl::ScrambleBlock(uint8_t* Buffer, int32_t Len) {
  TMMSectionLock lock(&FCryptLock);
  FTxCrypt.ScrambleBuffer(Buffer, size_t(Len));
}

void TMMRemoteControl::ResetDisplayCache() {
  TMMSectionLock lock(&FLock);
  for (int32_t i = 1; i <= 36; ++i) FLamps[i] = TLampCache{};
  for (int32_t d = 0; d < 2; ++d) {
    // The text and the -1 values below are markers for nothing sent yet. The numeric cache keys
    // are not negative, so the next value always differs and goes out.
    FTexts[d].Text = "$$$$$$$$";
    FBPM[d] = -1;
    FPosition[d] = -1;
    for (int32_t& s : FSymbols[d]) s = -1;
  }
}

void TMMRemoteControl::Frame(std::initializer_list<int32_t> Bytes) {
  // The longest list passed in this code is the eight bytes of a glyph frame. A list of more than
  // 16 would overrun the buffer, and each value is cut to its low eight bits.
  uint8_t frame[16];
  int32_t n = 0;
  for (int32_t b : Bytes) frame[n++] = uint8_t(b);
  QueueBytes(frame, n);
}

void TMMRemoteControl::DeckLine(int32_t Deck, char Key, const std::string& Text) {
  // The deck is told by the case of the key: 'X' for deck 0 and 'x' for deck 1. Keys must
  // therefore be capital letters.
  QueueLine(std::string(1, Deck == 0 ? Key : char(Key + ('a' - 'A'))) + Text);
}

// ---------------------------------------------------------------------------------
// Display operations.

void TMMRemoteControl::SetLamp(int32_t Lamp, int32_t State, bool Blink) {
  if (Lamp < 0 || Lamp >= RCLampCount) return;
  TMMSectionLock lock(&FLock);
  TLampCache& c = FLamps[Lamp];
  if (c.State == State && c.Blink == Blink) return;
  c.State = State;
  c.Blink = Blink;
  if (!Binary()) {
    // Text units are sent lamps 1 to 7 only. Others are just remembered.
    if (Lamp < 1 || Lamp > 7) return;
    // A blinking lamp is sent by the link timer, on and off in turn.
    c.BlinkValue = Blink && State > 0 ? State : 0;
    if (c.BlinkValue) c.Blink = true;
    if (!c.BlinkValue) QueueLine(Format("L%d=%d", Lamp, State));
    return;
  }
  if (Lamp == 7) {
    Frame({0x30, State & 3, 0xFF});
    return;
  }
  // A two-colour lamp has a second code for its other colour: 9 to 14 pair with 35 to 40, 17 with
  // 41, 21 to 26 with 42 to 47, and 29 with 48.
  int32_t pair = -1;
  if (FUnitID != "00000000") {
    if (Lamp >= 9 && Lamp <= 14) pair = Lamp + 26;
    if (Lamp == 17) pair = 41;
    if (Lamp >= 21 && Lamp <= 26) pair = Lamp + 21;
    if (Lamp == 29) pair = 48;
  } else if ((Lamp >= 9 && Lamp <= 14) || Lamp == 17 || (Lamp >= 21 && Lamp <= 26) || Lamp == 29) {
    // The last frame below uses only the lowest bit of State, so a 2 would otherwise turn the lamp
    // off.
    State = std::min(State, 1);
  }
  // Lamp 9 goes out as 0x09 when off, 0x49 when on and 0x89 when blinking.
  auto colour = [&](int32_t Code, bool On) {
    // A blinking colour is sent with its on bit clear.
    return Code | (On && !Blink ? 0x40 : 0) | (On && Blink ? 0x80 : 0);
  };
  // State 1 lights the first code and a higher state the second. Both frames go out so that the
  // colour shown before is turned off.
  if (pair >= 0) {
    Frame({0x24, colour(Lamp, State == 1), 0xFF});
    Frame({0x24, colour(pair, State > 1), 0xFF});
    return;
  }
  Frame({0x24, Blink ? (Lamp | 0x80) : (Lamp | (State & 1) << 6), 0xFF});
}

void TMMRemoteControl::BlinkLamps() {
  TMMSectionLock lock(&FLock);
  // One phase serves the blinking lamps together, so they go on and off in step.
  FBlinkPhase = !FBlinkPhase;
  for (int32_t i = 1; i <= 7; ++i)
    if (FLamps[i].BlinkValue) QueueLine(Format("L%d=%d", i, FBlinkPhase ? FLamps[i].BlinkValue : 0));
}

void TMMRemoteControl::SetDisplayMode(int32_t A, int32_t V) {
  if (Binary()) return;
  if (A != 0)
    SendLineNow(Format("Z024=%d", V));
  else
    SendRect(0, 0, 0, 32, 120, 0);
}

void TMMRemoteControl::SendRect(int32_t Deck, int32_t B, int32_t V, int32_t Len, int32_t Size, int32_t Pos) {
  if (Binary() || Deck < 0 || Deck > 1 || Len <= 0 || Size <= 0) return;
  // The line carries position, size and length in hexadecimal and then the value. B is placed
  // above the low five bits of the position.
  DeckLine(Deck, 'R', HexFormat("%3.3x%2.2x%2.2x=%d", Pos | (B << 5), Size, Len, V));
}

void TMMRemoteControl::ShowPreload(int32_t Deck, int32_t Percent) {
  if (Binary() || Deck < 0 || Deck > 1) return;
  TMMSectionLock lock(&FLock);
  // The bar is 14 steps long. 50 percent on deck 0 gives n = 7, so "R0190407=1" fills the part
  // from 25 and "R0120407=0" clears the part from 18. At 0 or 100 percent one part has no length
  // and SendRect skips it.
  const int32_t n = Percent * 14 / 100;
  SendRect(Deck, 0, 1, n, 4, 32 - n);
  SendRect(Deck, 0, 0, 14 - n, 4, 18);
}

void TMMRemoteControl::InitLevelDisplay(int32_t Deck) {
  if (Binary() || Deck < 0 || Deck > 1) return;
  DeckLine(Deck, 'V', HexFormat("%3.3x%2.2x%2.2x=%x%x", 3568, 4, 16, 8, 1));
}

void TMMRemoteControl::ShowLevels(int32_t Deck, int32_t LeftValue, int32_t LeftPeak, int32_t RightValue,
                                  int32_t RightPeak) {
  if (Binary() || Deck < 0 || Deck > 1) return;
  // A RightValue of -1 means a single channel, and the right pair is left out of the line.
  if (RightValue == -1)
    DeckLine(Deck, 'W', HexFormat("=%2.2x%2.2x", LeftValue, LeftPeak));
  else
    DeckLine(Deck, 'W', HexFormat("=%2.2x%2.2x%2.2x%2.2x", LeftValue, LeftPeak, RightValue, RightPeak));
}

std::string TMMRemoteControl::TextUnitChars(const std::string& Text) { return PlainUnitText(Text, '?').substr(0, 79); }

std::string TMMRemoteControl::MapDisplayChars(const std::string& Text) {
  // Cut after the conversion, so the limit of 128 counts single-byte characters and cannot split
  // one.
  std::string s = PlainUnitText(Text, '_').substr(0, 128);
  for (char& c : s) {
    const uint8_t code = uint8_t(c);
    // Codes 1 to 8 are the slots UploadGlyphs fills, and they are free because PlainUnitText has
    // turned control characters into spaces. The glyphs are mapped before the test for 250 and
    // above, so 252 becomes 6 and not '_'.
    for (int32_t g = 0; g < 8; ++g)
      if (Glyphs[g].Code == code) c = char(g + 1);
    if (uint8_t(c) >= 250) c = '_';
  }
  return s;
}

void TMMRemoteControl::ShowText(int32_t Deck, const std::string& Text, bool Refresh, bool Scroll) {
  if (Deck < 0 || Deck > 1) return;
  if (!Binary()) {
    // Only the header passes through HexFormat. The title is added afterwards, so it is neither
    // put in lower case nor read as a format. A scrolling text on deck 0 starts "X01400001=".
    DeckLine(Deck, 'X', HexFormat("%d%2.2x%2.2x%2.2x%d=", 0, 20, 0, 0, int(Scroll)) + TextUnitChars(Text));
    return;
  }
  TMMSectionLock lock(&FLock);
  TTextCache& c = FTexts[Deck];
  if (c.Text == Text && c.Refresh == Refresh && c.Scroll == Scroll) return;
  c.Text = Text;
  c.Refresh = Refresh;
  c.Scroll = Scroll;
  // The code holds both scrolling and deck: 0x20 and 0x21 stand still, 0x22 and 0x23 scroll.
  std::string frame(1, char((Scroll ? 0x22 : 0x20) + Deck));
  frame += MapDisplayChars(Text);
  frame += '\xFF';
  QueueBytes(reinterpret_cast<const uint8_t*>(frame.data()), int32_t(frame.size()));
}

void TMMRemoteControl::ShowPitch(int32_t Deck, int32_t Range, const std::string& Label, double Value, bool Highlight,
                                 bool Shown) {
  if (Deck < 0 || Deck > 1) return;
  if (!Binary()) {
    // A value of 2.5 gives " +2.5%", and the range is right-aligned to seven characters. A
    // negative value brings its own minus sign.
    std::string readout = PlainUnitText(Label, '?') +
                          RightAlign(Format("%s%.1f", std::string(Value > 0 ? "+" : ""), Value), 5) + "%" +
                          RightAlign("\xB1 " + IntToStr(Range) + "%", 7);
    DeckLine(Deck, 'E', HexFormat("%d%2.2x%2.2x%d=", 0, 9, 0, 0) + readout);
    return;
  }
  if (!Shown) {
    // 4 * 250 + 0 is 1000, just above the cap of 999 used below, so hiding cannot be confused with
    // a value.
    Frame({0x14 + Deck, 0, 4, 0xFF});
    return;
  }
  // Tenths in base 250 keep the value bytes clear of the end byte 0xFF. For -26.0, d is 260, so
  // the low byte is 10 and the high byte is 1 | 0x40 | 0x20 = 0x61.
  const int32_t d = std::min<int32_t>(int32_t(std::lround(std::fabs(Value * 10))), 999);
  Frame({0x14 + Deck, d % 250, (d / 250) | 0x40 | (Value < 0 ? 0x20 : 0) | (Highlight ? 0x80 : 0), 0xFF});
}

void TMMRemoteControl::ShowPitchValue(int32_t Deck, double Value) {
  if (Deck < 0 || Deck > 1) return;
  // Unlike ShowPitch this takes the value as it is, without tenths, and caps it at 1000.
  const int32_t v = std::min<int32_t>(int32_t(std::lround(std::fabs(Value))), 1000);
  if (!Binary())
    DeckLine(Deck, 'Q', HexFormat("%x=%3.3x", Value < 0 ? 8 : 0, v));
  else
    Frame({0x1A + Deck, v % 250, (v / 250) | 0x40 | (Value < 0 ? 0x20 : 0), 0xFF});
}

void TMMRemoteControl::ShowTime(int32_t Deck, bool Blink, int32_t TimeMs, bool Suppress, bool CueBit, int32_t LowBit,
                                bool ModeBit) {
  if (Deck < 0 || Deck > 1) return;
  if (!Binary()) {
    // For a text unit -1 means blank: a zero time is sent first and seven spaces are then written
    // at the same place. Other negative times show as zero.
    const bool blank = TimeMs == -1;
    if (blank) {
      TimeMs = 0;
      Blink = false;
    }
    TimeMs = std::max(TimeMs, 0);
    // The time is split into tenths of a second and one digit of hundredths: 83450 ms gives 834
    // and 5, sent as "=03425".
    DeckLine(Deck, 'Y',
             HexFormat("%x%x%2.2x%2.2x=%4.4x%x", (int(Blink) << 2) | 8,
                       ((LowBit & 0x7F) ^ 1) | (int(CueBit) << 1) | (int(ModeBit) << 2), 48, 18, TimeMs / 100,
                       (TimeMs % 100) / 10));
    if (blank) DeckLine(Deck, 'F', HexFormat("%2.2x%2.2x=", 48, 18) + std::string(7, ' '));
    return;
  }
  if (TimeMs == -1 && Suppress) return;
  int32_t t;
  if (TimeMs == -1 || TimeMs == -2) {
    // Both special values lie above 5999999, the largest time sent below.
    t = TimeMs == -1 ? 6000000 : 6000001;
    Blink = false;
  } else {
    // Hundredths of a second, sent as three base-250 digits, lowest first. 83450 ms gives 8345,
    // which is 95, 33 and 0.
    t = std::min(std::max(TimeMs, 0) / 10, 5999999);
  }
  Frame({0x10 + Deck, t % 250, (t / 250) % 250, t / 62500, int(Blink) | (int(ModeBit) << 1) | (int(Suppress) << 2),
         0xFF});
}

void TMMRemoteControl::CountFrame(int32_t Code, int32_t Deck, bool Shown, int32_t Number, bool Highlight) {
  // The pair 0, 4 hides the number and 1, 4 stands for a negative one. Real numbers stop at 999,
  // which is 249, 3, so they do not collide. For example 260 is sent as 10, 1.
  if (!Shown) {
    Frame({Code + Deck, 0, 4, 0xFF});
  } else if (Number < 0) {
    Frame({Code + Deck, 1, 4, 0xFF});
  } else {
    const int32_t n = std::min(Number, 999);
    Frame({Code + Deck, n % 250, (n / 250) | (Highlight ? 0x80 : 0), 0xFF});
  }
}

void TMMRemoteControl::ShowTrackNumber(int32_t Deck, bool Shown, int32_t Number, bool Highlight) {
  if (Deck < 0 || Deck > 1) return;
  // Text units get "---" for -1 and at least two digits in a width of three otherwise, so 7 is
  // sent as " 07". Shown and Highlight affect binary units only.
  if (!Binary())
    DeckLine(Deck, 'F',
             HexFormat("%2.2x%2.2x=", 8, 18) + (Number == -1 ? std::string("---") : Format("%3.2d", Number)));
  else
    CountFrame(0x16, Deck, Shown, Number, Highlight);
}

void TMMRemoteControl::ShowListPosition(int32_t Deck, bool Shown, int32_t Number, bool Highlight) {
  if (Deck < 0 || Deck > 1 || !Binary()) return;
  CountFrame(0x26, Deck, Shown, Number, Highlight);
}

void TMMRemoteControl::ShowBPM(int32_t Deck, bool Shown, double BPM, bool Highlight) {
  if (Deck < 0 || Deck > 1 || !Binary()) return;
  const int32_t d = std::min<int32_t>(int32_t(std::lround(BPM * 10)), 9999);
  // The cache key: the frame's two value bytes.
  int32_t lo = 0, hi = 40;
  if (Shown) {
    // 128.0 gives d = 1280, so lo is 30 and hi is 5, or 0x85 when highlighted. Hidden is 0, 40 and
    // a value of zero or less is 1, 40, both beyond the cap of 9999.
    lo = d <= 0 ? 1 : d % 250;
    hi = (d <= 0 ? 40 : d / 250) | (Highlight ? 0x80 : 0);
  }
  TMMSectionLock lock(&FLock);
  if (FBPM[Deck] == (lo | hi << 8)) return;
  FBPM[Deck] = lo | hi << 8;
  Frame({0x12 + Deck, lo, hi, 0xFF});
}

void TMMRemoteControl::SymbolFrame(int32_t Deck, int32_t Symbol, int32_t Value) {
  // The low bits name the symbol and the top two its state: 0x40 on, 0x80 blinking. A symbol
  // number must therefore stay below 64.
  Frame({0x18 + Deck, Symbol | Value, 0xFF});
}

void TMMRemoteControl::ShowTimeMode(int32_t Deck, int32_t Mode) {
  if (Deck < 0 || Deck > 1 || !Binary()) return;
  // Mode counts from 0, so mode 1 lights symbol 2 and puts out 1 and 3.
  for (int32_t s = 1; s <= 3; ++s) SymbolFrame(Deck, s, s == Mode + 1 ? 0x40 : 0);
}

void TMMRemoteControl::ShowTrackMode(int32_t Deck, bool On) {
  if (Deck < 0 || Deck > 1 || !Binary()) return;
  TMMSectionLock lock(&FLock);
  int32_t& cache = FSymbols[Deck][SymbolSlot(0)];
  if (cache == int32_t(On)) return;
  cache = int32_t(On);
  SymbolFrame(Deck, 0, int32_t(On) << 6);
}

void TMMRemoteControl::ShowLoopStartMark(int32_t Deck, bool On, bool Blink) {
  if (Deck < 0 || Deck > 1 || !Binary()) return;
  TMMSectionLock lock(&FLock);
  // Blink wins over On: the result is 0x80 whenever Blink is set, 0x40 for On alone and 0 for
  // neither.
  const int32_t v = On && Blink ? 0x80 : (int32_t(On) << 6) | (int32_t(Blink) << 7);
  int32_t& cache = FSymbols[Deck][SymbolSlot(4)];
  if (cache == v) return;
  cache = v;
  SymbolFrame(Deck, 4, v);
}

void TMMRemoteControl::ShowLoopEndMark(int32_t Deck, bool On, bool Blink) {
  if (Deck < 0 || Deck > 1 || !Binary()) return;
  TMMSectionLock lock(&FLock);
  const int32_t v = On && Blink ? 0x80 : (int32_t(On) << 6) | (int32_t(Blink) << 7);
  int32_t& cache = FSymbols[Deck][SymbolSlot(5)];
  if (cache == v) return;
  cache = v;
  SymbolFrame(Deck, 5, v);
}

void TMMRemoteControl::ShowContinuousMark(int32_t Deck, int32_t V) {
  // V is 0 off, 1 on or 2 blinking. The clamp keeps a higher value from setting both state bits or
  // spilling out of the byte.
  if (Deck >= 0 && Deck <= 1 && Binary()) SymbolFrame(Deck, 6, std::clamp(V, 0, 2) << 6);
}
void TMMRemoteControl::ShowSinglePlay(int32_t Deck, int32_t V) {
  if (Deck >= 0 && Deck <= 1 && Binary()) SymbolFrame(Deck, 7, std::clamp(V, 0, 2) << 6);
}
void TMMRemoteControl::ShowShuffle(int32_t Deck, int32_t V) {
  if (Deck >= 0 && Deck <= 1 && Binary()) SymbolFrame(Deck, 8, std::clamp(V, 0, 2) << 6);
}
void TMMRemoteControl::ShowLoop(int32_t Deck, int32_t V) {
  if (Deck >= 0 && Deck <= 1 && Binary()) SymbolFrame(Deck, 9, std::clamp(V, 0, 2) << 6);
}

void TMMRemoteControl::ShowWheelMode(int32_t Deck, int32_t Mode) {
  if (Deck < 0 || Deck > 1 || !Binary()) return;
  // Modes 1 to 3 light symbols 10 to 12, one at a time.
  for (int32_t m = 1; m <= 3; ++m) SymbolFrame(Deck, 9 + m, m == Mode ? 0x40 : 0);
  Frame({0x32 + Deck, Mode < 2 ? 2 : 1, 0xFF});
}

void TMMRemoteControl::ShowSymbol13(int32_t Deck, bool On) {
  if (Deck >= 0 && Deck <= 1 && Binary()) SymbolFrame(Deck, 13, int32_t(On) << 6);
}

void TMMRemoteControl::ShowPitchMode(int32_t Deck, int32_t Mode, bool Blink) {
  if (Deck < 0 || Deck > 1 || !Binary()) return;
  // 1 shifted by six is the steady bit 0x40, and 2 is the blinking bit 0x80.
  const int32_t on = int32_t(Blink) + 1;
  SymbolFrame(Deck, 14, (Mode == 1 ? on : 0) << 6);
  SymbolFrame(Deck, 15, (Mode == 2 ? on : 0) << 6);
}

void TMMRemoteControl::ShowPosition(int32_t Deck, bool Shown, double Percent) {
  if (Deck < 0 || Deck > 1 || !Binary()) return;
  // Maps 0 to 100 percent to segments 1 to 15. A negative percentage gives 0 and leaves the bar
  // empty.
  const int32_t n = Percent < 0 ? 0 : std::min<int32_t>(int32_t(std::lround(Percent * 0.14 + 1)), 15);
  uint32_t mask = 0x40000000;
  if (Shown && n > 0) {
    // Each segment has two bits: passed segments set the lower one and the current segment the
    // upper one. At 50 percent n is 8, so bits 0, 2 and so on up to 12 are set, plus bit 15,
    // giving the mask 0x40009555.
    for (int32_t b = 0; b <= 2 * (n - 2); b += 2) mask |= 1u << b;
    mask |= 1u << (2 * n - 1);
  }
  TMMSectionLock lock(&FLock);
  if (FPosition[Deck] == int64_t(mask)) return;
  FPosition[Deck] = mask;
  Frame({0x1C + Deck, int32_t(mask & 0xFF), int32_t((mask >> 8) & 0xFF), int32_t((mask >> 16) & 0xFF),
         int32_t(mask >> 24), 0xFF});
}

// ---------------------------------------------------------------------------------
// Unit reset, hand-shake and the link timer.

void TMMRemoteControl::ResetUnit(int32_t Closing) {
  if (!FSerial->Active()) return;
  if (Binary()) {
    // The end bytes close a half-received frame. Being more than four, they also bring the unit's
    // descrambler back in step.
    const uint8_t ff[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    SendNow(ff, 5);
    // The fifth byte is 2 when opening and 1 when closing.
    const uint8_t mode[6] = {0x25, 0x90, 0xF5, 0x43, uint8_t((Closing ^ 1) + 1), 0xFF};
    SendNow(mode, 6);
    if (Closing == 0) {
      const uint32_t now = timeGetTime();
      // Each clock byte is reduced below 250, so that none can be taken for the end of the frame.
      const uint8_t clock[6] = {0x31,
                                uint8_t((now & 0xFF) % 250),
                                uint8_t(((now >> 8) & 0xFF) % 250),
                                uint8_t(((now >> 16) & 0xFF) % 250),
                                uint8_t((now >> 24) % 250),
                                0xFF};
      SendNow(clock, 6);
      const uint8_t start[3] = {0x29, 0x01, 0xFF};
      SendNow(start, 3);
      FSerial->KeepAlive = true;
      // Keep-alive bytes must pass through the same scrambler state as the rest, or the unit would
      // lose step after them.
      FSerial->SetKeepAliveEncoder(TKeepAliveEncoder(this, &TMMRemoteControl::ScrambleBlock));
    }
  } else {
    SendLineNow(Format("Z166=%d\r%20.20d", (Closing ^ 1) & 0x7F, 0));
    {
      // Both registers return to the seed after the reset line has gone out in the old state. The
      // lines that follow are scrambled from the seed.
      TMMSectionLock lock(&FCryptLock);
      FRxCrypt.State = FastCryptSeed;
      FTxCrypt.State = FastCryptSeed;
    }
    SendLineNow("T" + HexFormat("%8.8x=", int32_t(timeGetTime())));
    if (Closing) {
      // On closing, the lamps are put out and the texts and times blanked, so the unit does not
      // keep the last titles.
      for (int32_t i = 1; i <= 7; ++i) QueueLine(Format("L%d=%d", i, 0));
      ShowText(0, " ", false, false);
      ShowText(1, " ", false, false);
      ShowTime(0, false, -1, false, false, 0, false);
      ShowTime(1, false, -1, false, false, 0, false);
    }
  }
  Flush(false);
  SetDisplayMode(-1, 1);
  Flush(false);
  // The unit gets its reset before anything else; a link that cannot drain is not
  // waited for longer than the serial thread's own write guard allows.
  for (int32_t waited = 0; FSerial->Active() && FSerial->TxWaiting() > 0 && waited < 3000; ++waited) Sleep(1);
  Sleep(50);
}

void TMMRemoteControl::Poll() {
  // The five carriage returns end a partial line and let the unit's descrambler catch up before
  // the query. Binary kinds are not polled.
  if (FProtocolKind == 0) SendLineNow("\r\r\r\r\r?=1");
}

void TMMRemoteControl::UploadGlyphs() {
  for (int32_t g = 0; g < 8; ++g) {
    if (Binary()) {
      const uint8_t* c = Glyphs[g].Columns;
      Frame({0x2A, g + 1, c[0], c[1], c[2], c[3], c[4], 0xFF});
    } else {
      QueueLine("C" + HexFormat("%d%2.2x=", 0, Glyphs[g].Code - 128) + Glyphs[g].Pattern);
    }
  }
}

void TMMRemoteControl::DoFound() {
  // FConnected is still false here, and without this flag QueueBytes would drop the whole initial
  // display.
  FInitialising = true;
  ResetUnit(0);
  SetDisplayMode(-1, 1);
  Flush(false);
  if (!Binary()) QueueLine("\r\r\r\r\r");
  On_RC_Found(this);
  SetDisplayMode(-1, 0);
  UploadGlyphs();
  // For a binary unit rcFound comes later, from its 0x8D frame, which also tells whether it has
  // faders.
  if (!Binary()) DoCommand(rcFound, 0, 0);
  // The caches are reset first, so the update sends even values that equal the last ones.
  DoUpdate(true);
  FInitialising = false;
  Flush(false);
}

void TMMRemoteControl::DoLost() { On_RC_Lost(this); }

void TMMRemoteControl::DoUpdate(bool Initial) {
  if (Initial) ResetDisplayCache();
  On_RC_Update(this, Initial);
}

void TMMRemoteControl::DoCommand(int32_t Cmd, int32_t idx, int32_t Param) { On_RC_Command(this, Cmd, idx, Param); }

void TMMRemoteControl::LinkTimer(TObject*) {
  ++FTicks;
  RestartFailedLink();
  if (FConnected) {
    // Unsigned subtraction stays right when the millisecond clock wraps. The link is not dropped
    // while a receive pass is running, since its handlers may still be at work.
    if (timeGetTime() - FSerial->LastRxTime > RCLinkLossMs && FDepth == 0) {
      FConnected = false;
      FHasFaders = false;
      FReceiveLen = 0;
      FDiscarding = false;
      {
        TMMSectionLock lock(&FLock);
        FBatchLen = 0;
      }
      FVersion.clear();
      FProtocolKind = 0;
      // FConnected is already false, so what the handler tries to queue is refused. The flush
      // after it empties the caches for the next unit.
      DoLost();
      Flush(true);
      FSerial->PurgeTx();
      FSerial->PurgeRx();
      FPending.clear();
      FSerial->KeepAlive = false;
      return;
    }
    // The timer interval is 100 ms, so lamps blink about every half second, an idle line or frame
    // goes out every 2 seconds and a refresh every 10. Without a link, polling runs about once a
    // second.
    if (!Binary() && FTicks % 5 == 0) BlinkLamps();
    if (FTicks % 20 == 0) {
      if (Binary())
        Frame({0x29, 0x00, 0xFF});
      else
        QueueLine("");
    }
    Flush(false);
    if (FTicks % 100 == 0) DoUpdate(false);
  } else if (!FInitialising && !FClosing && FTicks % 10 == 0) {
    Poll();
  }
}

// ---------------------------------------------------------------------------------
// Receiving.

void TMMRemoteControl::SerialRxData(TObject*) {
  // Counts nested passes. A nested pass still reads and cuts the stream, but the line and frame
  // handlers ignore messages while the depth is above 1.
  ++FDepth;
  try {
    // One pass per message: a unit that never stops sending leaves the main thread free
    // between passes, and the rest is read at the next message.
    int32_t n = 0;
    uint8_t b;
    while (n < SerialRxPass && FSerial->ReadByte(b) == 1) {
      // Each byte is descrambled once, as it is read, because the result depends on the bytes
      // before it.
      FPending.push_back(FRxCrypt.Descramble(b));
      ++n;
    }
    // A handler may run a nested call (its message loop), which reads what came since and
    // cuts on from here: the stream is cut once, in order.
    while (!FPending.empty()) {
      b = FPending.front();
      FPending.pop_front();
      Receive(b);
    }
    // A full pass may have left bytes in the port, so another notification is requested.
    if (n == SerialRxPass) FSerial->NotifyRxData();
  } catch (...) {
    // Left too high, the counter would make the handlers ignore messages and stop LinkTimer from
    // detecting a lost link.
    --FDepth;
    throw;
  }
  --FDepth;
  FHold = false;
}

void TMMRemoteControl::Receive(uint8_t B) {
  const bool binary = Binary();
  const uint8_t end = binary ? 0xFF : 13;
  if (B == end) {
    const int32_t len = FReceiveLen;
    const bool discarded = FDiscarding;
    // Cleared before the handler runs, because a handler can lead to a nested pass that stores new
    // bytes in the same buffer.
    FReceiveLen = 0;
    FDiscarding = false;
    if (discarded) return;
    if (binary)
      HandleBinaryFrame(FReceive, len);
    else
      HandleTextLine(std::string(reinterpret_cast<const char*>(FReceive), size_t(len)));
    return;
  }
  // Binary units may send 250 to 254 between data bytes, and text units a line feed. Neither
  // belongs to the message.
  if (binary ? (B >= 250 && B <= 254) : B == 10) return;
  // The units never send longer lines or frames; one is dropped up to its end.
  if (FReceiveLen >= RCReceiveSize) {
    FDiscarding = true;
    return;
  }
  FReceive[FReceiveLen++] = B;
}

void TMMRemoteControl::HandleTextLine(const std::string& Line) {
  if (FDepth > 1) return;
  const size_t eq = Line.find('=');
  // A line needs both a key and a value, so "=5" and "T01=" are ignored.
  if (eq == std::string::npos || eq == 0 || eq + 1 >= Line.size()) return;
  const std::string key = Line.substr(0, eq), value = Line.substr(eq + 1);
  // The version line has to come before the ID line, which checks it.
  if (key[0] == 'V') {
    FVersion = value;
    return;
  }
  if (key == "ID") {
    {
      // The display thread's lamp frames read it.
      TMMSectionLock lock(&FLock);
      FUnitID = value;
    }
    if (std::find(std::begin(KnownVersions), std::end(KnownVersions), FVersion) == std::end(KnownVersions)) {
      FConnected = false;
      FHasFaders = false;
      FProtocolKind = 0;
      return;
    }
    // A repeated ID from a connected unit must not start the hand-shake again.
    if (FConnected) return;
    if (FVersion == "4.00") {
      // Set before DoFound, so that the reset and the first display already go out in the unit's
      // protocol.
      FProtocolKind = 2;
      const uint8_t ff[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      SendNow(ff, 5);
    } else {
      FProtocolKind = 0;
    }
    FHasFaders = true;
    FReceiveLen = 0;
    {
      TMMSectionLock lock(&FLock);
      FBatchLen = 0;
    }
    DoFound();
    // Starts the quiet time during which jog wheel frames are ignored.
    FHandshakeTime = timeGetTime();
    FConnected = true;
    Flush(false);
    return;
  }
  if (!FConnected) return;
  auto number = [&](const std::string& Text, int32_t& Value) {
    try {
      Value = StrToInt(Text);
      return true;
    } catch (const Exception&) {
      LogMessage("Remote control: not a number in \"" + Win1252ToUtf8(Line) + "\"");
      return false;
    }
  };
  if (key[0] == 'T' || key[0] == 'F') {
    int32_t idx, param;
    // "T05=1" becomes button 5 with parameter 1. Text that is not a number is logged and dropped
    // instead of throwing out of the receive pass.
    if (!number(key.substr(1, 2), idx) || !number(value, param)) return;
    DoCommand(key[0] == 'T' ? rcButton : rcFaderStart, idx, param);
  } else if (key[0] == 'S') {
    if (key.size() < 2 || key[1] < '0' || key[1] > '2') return;
    DoCommand(rcFaderValue, key[1] - '0', HexToLong(value.substr(0, 8)));
  }
}

void TMMRemoteControl::HandleBinaryFrame(const uint8_t* Frame, int32_t Len) {
  if (!FConnected || FDepth > 1 || Len <= 0) return;
  const uint8_t code = Frame[0];
  if (Len == 2) {
    const uint8_t b = Frame[1];
    switch (code) {
      // Bit 7 tells the state and the rest the index: 0x85 is index 5 with parameter 1.
      case 0x80: DoCommand(rcButton, b & 0x7F, b >> 7); return;
      case 0x81: DoCommand(rcFaderStart, b & 0x03, b >> 7); return;
      // In the paired codes the even one is index 0 and the odd one index 1.
      case 0x84:
      case 0x85: DoCommand(rcSearchWheel, code - 0x84, Signed(b, 0x07)); return;
      case 0x86:
      case 0x87: DoCommand(rcTrackEncoder, code - 0x86, Signed(b, 0x3F)); return;
      case 0x88:
      case 0x89:
        if (timeGetTime() - FHandshakeTime < RCJogQuietMs) return;
        DoCommand(rcJogWheel, code - 0x88, Signed(b, 0x3F));
        return;
      case 0x8A:
      case 0x8B: DoCommand(rcPitchEncoder, code - 0x8A, Signed(b, 0x3F)); return;
      case 0x8C: DoCommand(rcSpecialKey, b & 0x7F, b >> 7); return;
      default: return;
    }
  }
  if (Len == 3) {
    if (code == 0x82 || code == 0x83) {
      // Ten bits arrive as two groups of five, low group first: 0x04 and 0x10 give 4 + 512 = 516,
      // and the range is 0 to 1023. The index is 1 or 2.
      DoCommand(rcFaderValue, code - 0x81, (Frame[1] & 0x1F) | ((Frame[2] & 0x1F) << 5));
    } else if (code == 0x8D) {
      FHasFaders = (Frame[1] & 1) != 0;
      // Bit 1 picks kind 1 or 2, so the kind does not fall back to 0, the text protocol's value.
      FProtocolKind = ((Frame[1] >> 1) & 1) + 1;
      DoCommand(rcFound, 0, 0);
    }
  }
}
