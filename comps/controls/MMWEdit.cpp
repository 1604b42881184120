/*
 * Draws a wave as amplitude columns on a marker panel and lets the right button drag either a zoom
 * band or a selection over it. A change of the wave comes through the observer to WaveChanged,
 * which swaps the display data, sets range and markers and calls UpdateDisplay; that reads four
 * samples for each pixel column into FColumns, and Redraw paints them through an off-screen DIB.
 * The mouse methods share one Gesture record for all editors and store positions through
 * SetSelection, which keeps them in range. A progress handler may destroy the editor while its
 * data are being built, so the loading code checks FAlive before it touches members again.
 */
#include "MMWEdit.h"

#include <algorithm>
#include <cmath>

#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "wave/MMPCMSup.h"

MM_IMPLEMENT_CLASS(TMMCustomWaveEditor)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMWaveEditor, P) {
  P.Boolean("Zoom", &TMMWaveEditor::Zoom, &TMMWaveEditor::SetZoom).Default(0);
  P.Boolean("AutoZoom", &TMMWaveEditor::AutoZoom, &TMMWaveEditor::SetAutoZoom).Default(1);
  P.Boolean("DeleteDisplayFile", &TMMWaveEditor::DeleteDisplayFile, &TMMWaveEditor::SetDeleteDisplayFile).Default(1);
  P.Boolean("DrawMidLine", &TMMWaveEditor::DrawMidLine, &TMMWaveEditor::SetDrawMidLine).Default(1);
  P.Enum("Kind", &TMMWaveEditor::Kind, &TMMWaveEditor::SetKind, {"ekLines", "ekSpikes"}, "TMMWaveEditorKind")
      .Default(ekLines);
  P.Integer("ForegroundColor", &TMMWaveEditor::ForegroundColor, &TMMWaveEditor::SetForegroundColor, "TColor")
      .Default(clAqua);
  P.Integer("InactiveColor", &TMMWaveEditor::InactiveColor, &TMMWaveEditor::SetInactiveColor, "TColor").Default(clTeal);
  P.Integer("MidLineColor", &TMMWaveEditor::MidLineColor, &TMMWaveEditor::SetMidLineColor, "TColor").Default(clGray);
  P.Integer("SelectColor", &TMMWaveEditor::SelectColor, &TMMWaveEditor::SetSelectColor, "TColor").Default(clRed);
  P.Integer("ZoomColor", &TMMWaveEditor::ZoomColor, &TMMWaveEditor::SetZoomColor, "TColor").Default(clWhite);
  P.Integer("RegionColor", &TMMWaveEditor::RegionColor, &TMMWaveEditor::SetRegionColor, "TColor").Default(clBlack);
  P.Integer("RegionBorder", &TMMWaveEditor::RegionBorder, &TMMWaveEditor::SetRegionBorder, "TColor").Default(clSilver);
  P.Object("Envelope", &TMMWaveEditor::Envelope, &TMMWaveEditor::SetEnvelope);
  P.Object("SelectPopup", &TMMWaveEditor::SelectPopup, &TMMWaveEditor::SetSelectPopup);
}

// Plain variables read at each hint request, so a program can replace the texts while it runs, for
// instance with translated ones.
std::string SelectionEdgeHint = "Resize Selection";
std::string SelectionHint = "Move Selection";
std::string RegionHint = "Skiped Region";

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

constexpr TCursor crOpenHand = 2003;
constexpr TCursor crClosedHand = 2004;
constexpr TCursor crZoomIn = 2009;

// While one editor handles its wave's change, the changes of every editor are ignored.
bool WaveChangeBusy = false;

// Waves of editors that went while their load was on the stack: freed by the next load.
std::vector<TMMEnhancedWave*>& Orphans() {
  // Built on first use and destroyed at program exit, where it frees the waves that no later load
  // has collected.
  static struct TList {
    std::vector<TMMEnhancedWave*> Items;
    ~TList() {
      for (TMMEnhancedWave* W : Items) delete W;
    }
  } List;
  return List.Items;
}

// The one right-button gesture of all editors.
struct TGesture {
  // In a resize or a new selection this is the edge that stays put. In a move it is the position
  // the next shift is measured from, so it travels with the selection.
  int64_t Anchor = 0;
  // Compared with Anchor on release, to tell a click inside the selection from a move.
  int64_t AnchorAtPress = 0;
  bool Moving = false;
  // How far a moved selection may still go down and up, in positions. Each shift is taken off
  // both.
  int64_t ShiftLo = 0, ShiftHi = 0;
  // A bitmap filled with the zoom colour; non-null only while a zoom band is on the screen.
  TBitmap* Band = nullptr;
} Gesture;

// Sums such as start plus length are made in 64 bits and saturate here instead of wrapping:
// 2147483000 + 1000 gives 2147483647.
int32_t Narrow(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// Takes the bounds in either order, since std::clamp is undefined when the lower one exceeds the
// upper.
int64_t ClampBetween(int64_t V, int64_t A, int64_t B) { return A <= B ? std::clamp(V, A, B) : std::clamp(V, B, A); }

// Clears the flag when the scope ends, also when WaveChanged throws. It does not nest: an inner
// one would clear the flag too early, so WaveChanged tests the flag before it makes one.
class TBusy {
 public:
  TBusy() { WaveChangeBusy = true; }
  ~TBusy() { WaveChangeBusy = false; }
};

}  // namespace

// ---------------------------------------------------------------------------------
// Construction.

TMMWaveEditor::TMMWaveEditor(TComponent* AOwner) : TMMCustomWaveEditor(AOwner) {
  FWave = new TMMEnhancedWave;
  FWaveObserver = new TMMObserver;
  FWaveObserver->OnNotify = TMMObserverNotifyEvent(this, &TMMWaveEditor::WaveNotify);
  FWave->AddObserver(FWaveObserver);
  FEnvelopeObserver = new TMMObserver;
  FEnvelopeObserver->OnNotify = TMMObserverNotifyEvent(this, &TMMWaveEditor::EnvelopeNotify);
  FDIB = new TMMDIBCanvas(this);
  SetColor(clBlack);
  SetCorralLocator(true);
  // Comes after FDIB exists: a changed size runs BevelChanged, which sizes the DIB and the column
  // buffer.
  SetBounds(Left(), Top(), 194, 90);
}

// FAlive is shared with any Progress or WaveChanged call still on the stack. Each holds its own
// copy of the pointer, so it can still read the flag once the editor's memory is gone.
TMMWaveEditor::~TMMWaveEditor() {
  TComponent::Destroying();
  *FAlive = false;
  // Unlinks FEnvelopeObserver from the envelope before the observer is deleted below.
  SetEnvelope(nullptr);
  if (WaveChangeBusy) {
    // A load of this editor may be on the stack, inside the wave's own change: the wave
    // lives on until that is over; its display data are let go now.
    FWave->RemoveObserver(FWaveObserver);
    if (!FDisplayFile.empty()) ReleaseDisplayData(FDisplayFile, FDeleteDisplayFile);
    Orphans().push_back(FWave);
  } else {
    // The observer is still attached here, so a notice of this change reaches WaveChanged, which
    // then gives back the display data. Taking the observer off first would lose that step.
    FWave->Assign(nullptr);
    FWave->RemoveObserver(FWaveObserver);
    delete FWave;
  }
  FWave = nullptr;
  delete FWaveObserver;
  delete FEnvelopeObserver;
  delete FDIB;
  FDIB = nullptr;
  // Gesture belongs to all editors, so the band is freed only by the one that is dragging it.
  if (FSelecting && Gesture.Band) FreeAndNil(Gesture.Band);
}

void TMMWaveEditor::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  const int32_t OldW = Width(), OldH = Height();
  TMMCustomWaveEditor::SetBounds(ALeft, ATop, AWidth, AHeight);
  // A mere move keeps the picture; only a new width or height needs new columns.
  if (FDIB && (Width() != OldW || Height() != OldH)) BevelChanged();
}

void TMMWaveEditor::Loaded() {
  TMMCustomWaveEditor::Loaded();
  // The markers are read from the form by now and become the active range. No repaint is asked
  // for, as BevelChanged refreshes the display next.
  SetActiveRange(MarkerA(), MarkerB(), false);
  BevelChanged();
}

void TMMWaveEditor::Notification(TComponent* AComponent, TOperation Operation) {
  TMMCustomWaveEditor::Notification(AComponent, Operation);
  // Drops the pointer to a component that is going away, so that later drawing or a click cannot
  // reach a freed object.
  if (Operation == opRemove && AComponent == FEnvelope) {
    FEnvelope = nullptr;
    Invalidate();
  }
  if (Operation == opRemove && AComponent == FSelectPopup) FSelectPopup = nullptr;
}

// The DIB and the column buffer get their new size first, because UpdateDisplay fills the one and
// paints on the other.
void TMMWaveEditor::BevelChanged() {
  if (FDIB) FDIB->SetBounds(0, 0, Width(), Height());
  EnsureColumns();
  UpdateDisplay(DispMinX(), DispMaxX());
  TMMCustomWaveEditor::BevelChanged();
}

void TMMWaveEditor::Resize() {
  BevelChanged();
  // FitWindow adjusts both ends in place to the range and the new inner width before they become
  // the shown window.
  int32_t Lo = DispMinX(), Hi = DispMaxX();
  FitWindow(Lo, Hi, RangeMinX(), RangeMaxX(), InnerWidth());
  SetDisplayX(Lo, Hi);
  TMMCustomWaveEditor::Resize();
}

// A column takes four values: the first sample of channel 0 and of channel 1, then the second
// sample of each. An inner width of 174 needs (174 + 20) * 4 = 776 values. The buffer only grows,
// so narrowing the editor frees nothing.
void TMMWaveEditor::EnsureColumns() {
  // Every inner column and the twenty the query clears beyond them.
  const size_t Need = size_t(std::max(InnerWidth(), 0) + 20) * 4;
  if (FColumns.size() < Need) FColumns.resize(Need, 0);
}

// ---------------------------------------------------------------------------------
// Properties.

void TMMWaveEditor::SetWave(TMMEnhancedWave* Value) {
  // FWave itself is never replaced here, it only takes over Value through Assign; that keeps the
  // observer attached.
  if (Value != FWave) FWave->Assign(Value);
}

void TMMWaveEditor::SetEnvelope(TMMEnvelope* Value) {
  if (Value == FEnvelope) return;
  TMMEnvelope::Relink(FEnvelope, Value, this, FEnvelopeObserver, [this] { UpdateEnvelopeRange(); });
  Invalidate();
}

void TMMWaveEditor::SetSelectPopup(TPopupMenu* Value) {
  if (FSelectPopup) FSelectPopup->RemoveFreeNotification(this);
  FSelectPopup = Value;
  if (Value) {
    Value->FreeNotification(this);
    // Stops the menu from opening by itself on the right button, which this editor uses for
    // dragging. MouseUp opens it after a click inside the selection.
    Value->SetAutoPopup(false);
  }
}

void TMMWaveEditor::SetDrawMidLine(bool Value) {
  if (Value == FDrawMidLine) return;
  FDrawMidLine = Value;
  Invalidate();
}

void TMMWaveEditor::SetKind(TMMWaveEditorKind Value) {
  if (Value == FKind) return;
  FKind = Value;
  Invalidate();
}

void TMMWaveEditor::SetColors(int32_t Index, TColor Value) {
  // The drawing code takes 2 for the mid line, 3 for the selection, 4 for the zoom band, and 5 and
  // 6 for the fill and border of cut regions. Any index outside 0 to 6 stores nothing.
  if (Index >= 0 && Index <= 6) {
    if (FColors[Index] == Value) return;
    FColors[Index] = Value;
  }
  Invalidate();
}

// Here -1 stands for no position and passes unclamped; other values are held inside the range, and
// reversed ends are swapped.
void TMMWaveEditor::SetActiveRange(int32_t Start, int32_t End, bool Repaint) {
  auto Fit = [&](int32_t V) { return V == -1 ? -1 : std::clamp(V, RangeMinX(), RangeMaxX()); };
  Start = Fit(Start);
  End = Fit(End);
  if (Start > End) std::swap(Start, End);
  if (Start == FActiveStart && End == FActiveEnd) return;
  FActiveStart = Start;
  FActiveEnd = End;
  // Runs the selection through its limits again, as the markers that corral it may have moved
  // since it was set.
  SetSelection(FSelStart, FSelEnd, !Repaint);
  if (Repaint) this->Repaint();
}

// Keeps the stored selection ordered and never empty: 300, 200 becomes 200, 300, while 200, 200
// becomes -1, -1, which means none. With the locator corralled, the limits are the two markers,
// otherwise the whole range.
void TMMWaveEditor::SetSelection(int32_t Start, int32_t End, bool Repaint) {
  auto Fit = [&](int32_t V) -> int32_t {
    if (V == -1) return -1;
    if (CorralLocator()) return Narrow(ClampBetween(V, MarkerA(), MarkerB()));
    return std::clamp(V, RangeMinX(), RangeMaxX());
  };
  Start = Fit(Start);
  End = Fit(End);
  if (Start > End) std::swap(Start, End);
  // The difference is taken in 64 bits, so ends far apart cannot overflow and pass for an empty
  // range.
  if (int64_t(End) - Start <= 0) Start = End = -1;
  const bool Changed = Start != FSelStart || End != FSelEnd;
  FSelStart = Start;
  FSelEnd = End;
  if (Repaint && Changed) this->Repaint();
}

// ---------------------------------------------------------------------------------
// Loading.

void TMMWaveEditor::WaveNotify(TObject*, void*) { WaveChanged(); }

void TMMWaveEditor::EnvelopeNotify(TObject*, void*) { Invalidate(); }

// Takes back everything that referred to the old wave: active range, selection, markers and
// locator.
void TMMWaveEditor::ResetView() {
  SetActiveRange(-1, -1, false);
  SetSelection(-1, -1, false);
  SetMarkerA(-1);
  SetLocator(-1);
  SetMarkerB(-1);
  Repaint();
}

void TMMWaveEditor::Progress(TObject* Sender, int32_t Percent, bool& Cancel) {
  // Either handler below may delete this editor. The local copy keeps the flag readable, and
  // members are used only while it is still true.
  const std::shared_ptr<bool> Alive = FAlive;
  if (Designing()) ShowBuildProgress(Sender, Percent, Cancel);
  if (*Alive && OnGenerate) OnGenerate(Sender, Percent, Cancel);
  // An editor that went meanwhile needs no data.
  if (!*Alive) Cancel = true;
}

void TMMWaveEditor::ShowBuildProgress(TObject*, int32_t Percent, bool&) {
  TWinControl* Form = Parent();
  while (Form && Form->Parent()) Form = Form->Parent();
  if (!Form) return;
  // Saved on the first call of a build only; a later call would take a progress text for the
  // form's real caption. At 100 percent the caption is put back and the next build saves it anew.
  if (!FCaptionSaved) {
    FSavedCaption = Form->Caption();
    FCaptionSaved = true;
  }
  if (Percent >= 100) {
    Form->SetCaption(FSavedCaption);
    FCaptionSaved = false;
  } else {
    Form->SetCaption(IntToStr(Percent) + "% Display Data generated");
  }
}

// The old data are released first, under the name they were added with, because FWave may already
// carry the next file. Then range and markers are set, the new data built and checked, and the
// columns read. An exception leaves FDisplayFile empty, so nothing stale is drawn.
void TMMWaveEditor::WaveChanged() {
  if (WaveChangeBusy) return;
  TBusy Busy;
  // The busy flag was clear on entry, so no load is on the stack and no orphaned wave is still in
  // use.
  for (TMMEnhancedWave* W : Orphans()) delete W;
  Orphans().clear();
  const std::shared_ptr<bool> Alive = FAlive;
  if (!FDisplayFile.empty()) {
    ReleaseDisplayData(FDisplayFile, FDeleteDisplayFile);
    FDisplayFile.clear();
    ClearColumns();
    if (!IsDestroying()) ResetView();
  }
  if (!FWave->FileName().empty()) {
    const int32_t Screen = GetSystemMetrics(SM_CXSCREEN);
    // A wave needs at least one sample per screen column: on a screen 1920 wide, 1919 samples are
    // refused and 1920 load.
    if (FWave->GetDataSize() < Screen)
      throw EMMWaveEditError("File must contain at least " + IntToStr(Screen) + " Samples");
    // A wave of the same length leaves the range alone, and with it the window shown now.
    if (FWave->GetDataSize() != RangeMaxX()) {
      SetRangeMaxX(FWave->GetDataSize());
      SetDispMaxX(RangeMaxX());
    }
    SetMarkerA(FWave->GetPlayStart());
    // The wave's position counts from its play start: start 1000 and position 50 put the locator
    // at 1050.
    SetLocator(FWave->GetPlayStart() + FWave->GetPosition());
    SetMarkerB(FWave->GetPlayEnd());
    // Shows the new markers before the build, which may take a while.
    Repaint();
    // Copied because the editor may be deleted during the build, after which neither member can be
    // read.
    const std::string Name = FWave->FileName();
    const bool DeleteFile = FDeleteDisplayFile;
    // Takes a reference to the display data. Each way out below that does not store the name in
    // FDisplayFile must give it back with ReleaseDisplayData.
    AddDisplayDataOfWave(FWave);
    UpdateDisplayData(
        FWave, OnGenerate || Designing() ? TMMGenerateEvent(this, &TMMWaveEditor::Progress) : TMMGenerateEvent());
    if (!*Alive) {
      // The editor went during the build: only its reference remains to give back.
      ReleaseDisplayData(Name, DeleteFile);
      return;
    }
    if (!DisplayDataValid(FWave)) {
      ReleaseDisplayData(Name, FDeleteDisplayFile);
      ClearColumns();
      if (!IsDestroying()) {
        // A change notice from this call is ignored, as the busy flag is still set.
        FWave->FreeWave();
        ResetView();
      }
      throw EMMWaveEditError("Unable to create Display Data");
    }
    SetSelection(-1, -1, false);
    SetActiveRange(MarkerA(), MarkerB(), true);
    // Set only once the data have proved valid, because a non-empty name is the sign that there
    // are data to draw, and to release later.
    FDisplayFile = Name;
  }
  UpdateEnvelopeRange();
  UpdateDisplay(DispMinX(), DispMaxX());
}

void TMMWaveEditor::UpdateEnvelopeRange() {
  if (!FEnvelope) return;
  // 16384 is the neutral height: ApplyEnvelope divides by it, so the top of 32768 doubles a sample
  // and 0 silences it. Without display data the points are reset as well.
  FEnvelope->SetRange(RangeMinX(), RangeMaxX(), 0, 32768, 16384);
  if (FDisplayFile.empty()) FEnvelope->ResetPoints();
}

// ---------------------------------------------------------------------------------
// Display.

void TMMWaveEditor::ClearColumns() {
  EnsureColumns();
  const int32_t IW = std::max(InnerWidth(), 0);
  if (Designing() && FDisplayFile.empty()) {
    // A preview at design time: eight periods of a sine fading to nothing.
    long double A = 1.0L;
    for (int32_t I = 0; I < IW; ++I) {
      // With 161 columns a period is 20 columns long. Column 5 is a quarter of it, where the sine
      // is 1 and the fade has reached 156/161, giving 29765. A single column makes the period 0
      // and gets a flat 0 instead of a division by zero.
      const long double Period = (IW - 1) * 0.125L;
      const int16_t V = Period > 0 ? int16_t(Round(std::sin(2 * I * M_PI / Period) * A * 30719)) : 0;
      for (int32_t K = 0; K < 4; ++K) FColumns[size_t(I * 4 + K)] = V;
      A -= 1.0L / IW;
    }
    return;
  }
  std::fill(FColumns.begin(), FColumns.begin() + IW * 4, 0);
}

// Refills the columns for the window FromPos to ToPos and redraws. While the editor is hidden,
// without data or has its updates suppressed, the columns stay as they are.
void TMMWaveEditor::UpdateDisplay(int32_t FromPos, int32_t ToPos) {
  if (!FDIB) return;
  EnsureColumns();
  if (Designing() && FDisplayFile.empty()) {
    ClearColumns();
    RedrawNow();
    return;
  }
  if (!Visible() || FDisplayFile.empty() || UpdatesSuppressed()) return;
  const int32_t IW = std::max(InnerWidth(), 0);
  // Taken in floating point, as the difference may not fit 32 bits. An empty or reversed window is
  // left out, since the width is a divisor below.
  const long double Window = (long double)ToPos - FromPos;
  if (Window <= 0) return;
  // S0 is the column where position 0 falls and S0 + Span the one where the wave ends; both may
  // lie far outside the panel. For 200 columns, window 1000 to 3000 and 4000 samples, S0 is -100
  // and Span 400, so the wave runs to column 300 and X1, X2 become 0 and 200. The bound of 4e18
  // lets the sum still fit 64 bits.
  const int64_t S0 = Round(std::clamp<long double>(((0.0L - FromPos) * IW) / Window, -4e18L, 4e18L));
  const int64_t Span = Round(std::clamp<long double>(FWave->GetDataSize() * (long double)IW / Window, 0, 4e18L));
  const int32_t X1 = Narrow(std::clamp<int64_t>(S0, 0, IW));
  const int32_t X2 = Narrow(std::clamp<int64_t>(S0 + Span, 0, IW));
  // A window that begins before position 0 has columns without samples on its left. They are
  // zeroed here, and the query writes from X1 on.
  std::fill(FColumns.begin(), FColumns.begin() + X1 * 4, 0);
  FDirectData = ReadDisplayData(FWave, X1, X2, Narrow(S0), Narrow(S0 + Span), FColumns.data() + X1 * 4);
  RedrawNow();
}

int32_t TMMWaveEditor::ApplyEnvelope(int32_t X, int32_t V) {
  if (!FEnvelope || FDisplayFile.empty()) return V;
  const int64_t G = FEnvelope->GetValueAt(PixelToPos(X));
  // The product is made in 64 bits and clipped afterwards: 10000 at an envelope value of 24576
  // gives 15000, while 30000 at 32768 would give 60000 and is cut to the 16-bit limit.
  return PcmClip16(int32_t(std::clamp<int64_t>(V * G / 16384, INT32_MIN, INT32_MAX)));
}

void TMMWaveEditor::DrawDottedVLine(TCanvas* Canvas, int32_t X, int32_t Y1, int32_t Y2, TColor Color) {
  // The DIB has its own dotted line; any other canvas, such as the screen's when markers are not
  // drawn solid, takes the inherited way. The ends are sorted for the DIB, so Y1 may lie below Y2.
  if (Canvas != FDIB) {
    TMMCustomWaveEditor::DrawDottedVLine(Canvas, X, Y1, Y2, Color);
    return;
  }
  FDIB->SetDrawColorRGB(uint32_t(Color));
  FDIB->DIBVLineDotted(X, std::min(Y1, Y2), std::max(Y1, Y2), 2);
}

void TMMWaveEditor::Paint() {
  Redraw();
  // A zoom band drawn on the screen outlives a repaint: drawn again over the fresh
  // picture, so the release takes exactly one band away.
  if (FSelecting && FZoom && Gesture.Band) InvertBand(FEdge);
}

void TMMWaveEditor::Redraw() {
  if (!FDIB) return;
  // At design time the active range follows the markers at each redraw, without waiting for the
  // end of a drag.
  if (Designing()) SetActiveRange(MarkerA(), MarkerB(), false);
  EnsureColumns();
  // Marker positions may be set from other threads, so the lock is held until the whole picture is
  // drawn.
  TGuard G(FPanelLock);
  DrawOnDIB(FDIB, [&] {
    TRect R;
    GetInnerRect(R);
    DrawWave(FDIB, R);
    FBevel->PaintBevel(FDIB, ClientRect(), FillBevel());
    // Solid markers go into the DIB and reach the screen in the same blit as the wave. The others
    // are drawn straight on the screen, so they must wait until the blit is done.
    if (DrawSolid()) DrawMarkers(FDIB);
    FDIB->BlitTo(FCanvas->Handle(), ClientRect(), 0, 0);
  });
  if (!DrawSolid()) DrawMarkers(FCanvas);
}

// Paints from back to front: background, filled regions and selection, the wave, the grid, and
// last the frames, which would otherwise be hidden by the wave.
void TMMWaveEditor::DrawWave(TMMDIBCanvas* DIB, const TRect& R) {
  if (DIB->BackGroundSurface()) {
    DIB->DIBCopyRect(DIB->BackGroundSurface(), 0, 0, DIB->Width(), DIB->Height(), 0, 0);
  } else {
    DIB->SetDrawColor(Color());
    DIB->DIBFillRect(TRect{0, 0, DIB->Width(), DIB->Height()});
  }
  DrawRegions(DIB, FColors[5], true);
  DrawRange(DIB, FSelStart, FSelEnd, FColors[3], true);
  if (FKind == ekLines)
    DrawLines(DIB, R);
  else
    DrawSpikes(DIB, R);
  DrawGridX(DIB, DispMinX(), DispMaxX());
  DrawRegions(DIB, FColors[6], false);
  DrawRange(DIB, FSelStart, FSelEnd, FColors[3], false);
}

// Draws nothing if either end is -1. The filled rectangle excludes its right and bottom edges,
// hence X2 + 1: at height 90 and extent 2 it covers rows 2 to 87, the same rows on which the
// dashed frame has its top and bottom lines.
void TMMWaveEditor::DrawRange(TMMDIBCanvas* DIB, int32_t Start, int32_t End, TColor Color, bool Filled) {
  if (Start < 0 || End < 0) return;
  const int32_t X1 = PosToPixelClamped(Start), X2 = PosToPixelClamped(End);
  const int32_t H = DIB->Height(), E = Extent();
  DIB->SetDrawColor(Color);
  if (Filled) {
    DIB->DIBFillRect(TRect{X1, E, X2 + 1, H - E});
  } else {
    DIB->DIBHLineDashed(X1, X2, E);
    DIB->DIBHLineDashed(X1, X2, H - E - 1);
    DIB->DIBVLineDashed(X1, E, H - E - 2);
    DIB->DIBVLineDashed(X2, E, H - E - 2);
  }
}

void TMMWaveEditor::DrawRegions(TMMDIBCanvas* DIB, TColor Color, bool Filled) {
  TMMCutList* Cuts = FWave->CutList();
  if (!Cuts || Cuts->Count() == 0) return;
  const int32_t From = DispMinX(), To = DispMaxX();
  // From the region holding the window's start, if one does, so that it shows too.
  int32_t I = std::max(Cuts->IndexFromPos(Narrow(int64_t(From) - 1)) - 1, 0);
  for (; I < Cuts->Count(); ++I) {
    const TCutRegion& C = Cuts->GetCut(I);
    // Relies on the cut list being ordered by start: the first region at or past the window's end
    // finishes the loop.
    if (C.Start >= To) break;
    if (int64_t(C.Start) + C.Length < From) continue;
    DrawRange(DIB, C.Start, Narrow(int64_t(C.Start) + C.Length), Color, Filled);
  }
}

namespace {

// The colour of each column: inactive inside a cut region and outside the active range.
class TColumnColour {
 public:
  // Made anew for each channel and asked for its columns from left to right, because it steps
  // through the cut regions and never goes back. Both colours are matched to the palette once
  // here, not for each column.
  TColumnColour(TMMWaveEditor* E, TMMCustomMarkerPanel* P, TMMDIBCanvas* DIB, TMMCutList* Cuts) : FP(P), FCuts(Cuts) {
    FA = P->PosToPixelClamped(E->ActiveStart());
    FB = P->PosToPixelClamped(E->ActiveEnd());
    FFg = DIB->NearestColor(E->ForegroundColor());
    FIn = DIB->NearestColor(E->InactiveColor());
    if (!Cuts || Cuts->Count() == 0) return;
    // Columns up to the active start are inactive anyway, so the search for regions begins behind
    // it, or at the window's start if that is later.
    const int64_t Pos = std::max<int64_t>(P->DispMinX(), int64_t(E->ActiveStart()) + 1);
    FIndex = std::max(Cuts->IndexFromPos(Narrow(Pos)) - 1, 0);
    if (FIndex < Cuts->Count() && int64_t(Cuts->GetCut(FIndex).Start) + Cuts->GetCut(FIndex).Length < Pos) ++FIndex;
    Load();
  }
  uint32_t At(int32_t X, bool Inclusive) {
    if (FIndex >= 0 && FCuts && FIndex < FCuts->Count() && FStart <= X && X <= FEnd) {
      // The next region is loaded one column early: for a region on columns 40 to 50, columns 40
      // to 49 come out inactive and column 49 moves on.
      if (X + 1 >= FEnd) {
        ++FIndex;
        Load();
      }
      return FIn;
    }
    // The active start's own column counts only with Inclusive, which DrawLines passes for the
    // first column of channel 0, so that a line starting there has the active colour.
    return (Inclusive ? FA <= X : FA < X) && X <= FB ? FFg : FIn;
  }

 private:
  void Load() {
    if (!FCuts || FIndex >= FCuts->Count()) {
      // No region is left: -1 turns the test in At off for the remaining columns.
      FIndex = -1;
      return;
    }
    const TCutRegion& C = FCuts->GetCut(FIndex);
    FStart = FP->PosToPixelClamped(C.Start);
    FEnd = FP->PosToPixelClamped(Narrow(int64_t(C.Start) + C.Length));
  }
  TMMCustomMarkerPanel* FP;
  TMMCutList* FCuts;
  int32_t FA = 0, FB = 0, FIndex = -1, FStart = 0, FEnd = -1;
  uint32_t FFg = 0, FIn = 0;
};

}  // namespace

void TMMWaveEditor::DrawSeparator(TMMDIBCanvas* DIB, const TRect& R, int32_t H) {
  // A handler replaces the separator altogether. Without one, three rows in highlight, face and
  // shadow colour make a ridge between the channels.
  if (OnDrawBevel) {
    OnDrawBevel(this, DIB, TRect{R.left, R.top + H, R.right, R.top + H + 2});
    return;
  }
  const TColor Rows[3] = {clBtnHighlight, clBtnFace, clBtnShadow};
  for (int32_t K = 0; K < 3; ++K) {
    DIB->SetDrawColor(Rows[K]);
    DIB->DIBHLine(R.left, R.right, R.top + H + K);
  }
}

void TMMWaveEditor::DrawLines(TMMDIBCanvas* DIB, const TRect& R) {
  const bool Stereo = !FDisplayFile.empty() && FWave->GetMode() == mStereo;
  const int32_t W = R.right - R.left;
  // Stereo gives each channel half the height less one row, and Gap lies between them: 86 rows
  // give H = 42 and Gap = 2, so channel 0 has rows 0 to 41 and channel 1 rows 44 to 85.
  const int32_t H = (R.bottom - R.top) / (Stereo ? 2 : 1) - (Stereo ? 1 : 0);
  const int32_t Gap = (H % 2) + 2;
  if (W > 0 && H > 0 && (Designing() || !FDisplayFile.empty())) {
    for (int32_t Channel = 0; Channel < (Stereo ? 2 : 1); ++Channel) {
      TColumnColour Colour(this, this, DIB, FWave->CutList());
      const int64_t Base = Channel == 0 ? R.top + H - 1 : R.top + 2 * H + Gap - 1;
      // Maps a sample to a row counted up from the channel's lowest one. With H = 42, -32767 lies
      // on Base, 0 is 20 rows higher and 32767 is 41 rows higher, the channel's top row.
      auto Y = [&](int32_t X, int32_t V) { return int32_t(Base - (int64_t(ApplyEnvelope(X, V)) + 32767) * H / 65535); };
      int32_t Last = 0;
      for (int32_t I = 0; I < W; ++I) {
        const int32_t X = R.left + I;
        const int16_t* Item = &FColumns[size_t(I) * 4];
        // The line visits both samples of a column and then goes on to the next column, so it
        // shows the spread within a column and joins the columns too.
        const int16_t First = Item[Channel], Second = Item[2 + Channel];
        DIB->SetDrawIndex(Colour.At(X, Channel == 0 && I == 0));
        if (I == 0)
          DIB->DIBMoveTo(X, Y(X, First));
        else
          DIB->DIBLineTo(X, Y(X, First));
        Last = Y(X, Second);
        DIB->DIBLineTo(X, Last);
      }
      DIB->DIBLineTo(R.left + W, Last);
    }
  }
  if (Stereo && H > 0) DrawSeparator(DIB, R, H);
  if (FDrawMidLine) {
    DIB->SetDrawColor(FColors[2]);
    DIB->DIBHLineDotted(R.left, R.right, R.top + H / 2, 2);
    if (Stereo) DIB->DIBHLineDotted(R.left, R.right, R.top + H + H / 2 + Gap, 2);
  }
}

void TMMWaveEditor::DrawSpikes(TMMDIBCanvas* DIB, const TRect& R) {
  const bool Stereo = !FWave->IsEmpty() && FWave->GetMode() == mStereo;
  const int32_t W = R.right - R.left;
  const int32_t H = (R.bottom - R.top) / (Stereo ? 2 : 1) - (Stereo ? 1 : 0);
  if (W > 0 && H > 0 && (Designing() || !FDisplayFile.empty())) {
    for (int32_t Channel = 0; Channel < (Stereo ? 2 : 1); ++Channel) {
      TColumnColour Colour(this, this, DIB, FWave->CutList());
      for (int32_t I = 0; I < W; ++I) {
        const int32_t X = R.left + I;
        const int16_t* Item = &FColumns[size_t(I) * 4];
        // The larger size of the two samples counts, whatever its sign. The values are widened
        // first because the size of -32768 does not fit 16 bits.
        const int32_t P = std::max(std::abs(int32_t(Item[Channel])), std::abs(int32_t(Item[2 + Channel])));
        // Spikes stand on the bottom of their channel's half: a peak of 16384 with H = 42 gives 21
        // rows.
        const int32_t Hp = int32_t(int64_t(ApplyEnvelope(X, P)) * H / 32767);
        DIB->SetDrawIndex(Colour.At(X, false));
        if (Channel == 0)
          DIB->DIBVLine(X, R.top + H - Hp - 1, R.top + H);
        else
          DIB->DIBVLine(X, R.bottom - Hp - 1, R.bottom);
      }
    }
  }
  if (Stereo && H > 0) DrawSeparator(DIB, R, H);
}

// ---------------------------------------------------------------------------------
// Panel behaviour.

void TMMWaveEditor::RangeChanged() {
  if (!UpdatesSuppressed()) UpdateDisplay(DispMinX(), DispMaxX());
  if (!Loading() && OnRangeChanged) OnRangeChanged(this, DispMinX(), DispMaxX());
}

void TMMWaveEditor::DoTrackEnd() {
  // The active range takes over the markers only when a drag ends, and before the inherited step,
  // so that step already finds the new range.
  SetActiveRange(MarkerA(), MarkerB(), true);
  TMMCustomWaveEditor::DoTrackEnd();
}

void TMMWaveEditor::LocatorChanged(int32_t Pos) { TMMCustomWaveEditor::LocatorChanged(Pos); }

void TMMWaveEditor::GetHintText(TPoint Point, std::string& Text) {
  TMMCustomWaveEditor::GetHintText(Point, Text);
  // Any other text means that the panel found something of its own under the pointer, which goes
  // before the selection and the regions.
  if (Text != DefaultHint()) return;
  TMMCutList* Cuts = FWave->CutList();
  if (IsOnSelStart(Point.x) || IsOnSelEnd(Point.x))
    Text = SelectionEdgeHint;
  else if (IsInSelection(Point.x))
    Text = SelectionHint;
  else if (Cuts && Cuts->FindCut(PixelToPos(Point.x)) >= 0)
    Text = RegionHint;
  else
    Text = DefaultHint();
}

bool TMMWaveEditor::SnapX(int32_t X, int32_t& Pos) {
  if (TMMCustomWaveEditor::SnapX(X, Pos)) return true;
  // Lets other drags snap to the edges of the selection. While the selection itself is dragged
  // this is off, as its edge would catch on itself.
  if (FSelecting || !SnapToGrid()) return false;
  if (IsOnSelStart(X)) {
    Pos = FSelStart;
    return true;
  }
  if (IsOnSelEnd(X)) {
    Pos = FSelEnd;
    return true;
  }
  return false;
}

// The grip leans outwards: around column 100 the start edge answers from 97 to 102, the end edge
// from 98 to 103. A narrow selection thus keeps more room for grabbing each edge.
bool TMMWaveEditor::IsOnSelStart(int32_t X) {
  if (FSelStart < 0) return false;
  const int64_t C = PosToPixelClamped(FSelStart);
  return C - 3 <= X && X <= C + 2 && X >= 0 && X <= Width();
}

bool TMMWaveEditor::IsOnSelEnd(int32_t X) {
  if (FSelEnd < 0) return false;
  const int64_t C = PosToPixelClamped(FSelEnd);
  return C - 2 <= X && X <= C + 3 && X >= 0 && X <= Width();
}

bool TMMWaveEditor::IsInSelection(int32_t X) {
  return FSelStart >= 0 && FSelEnd >= 0 && PosToPixelClamped(FSelStart) <= X && X <= PosToPixelClamped(FSelEnd) &&
         X >= 0 && X <= Width();
}

// ---------------------------------------------------------------------------------
// Selection and zoom.

void TMMWaveEditor::DoSelecting(int32_t A, int32_t B) {
  // The selection is stored and shown before the handler runs. The handler gets the values as
  // passed in, while the members hold them ordered and limited.
  SetSelection(A, B, true);
  if (OnSelecting) OnSelecting(this, A, B);
}

void TMMWaveEditor::DoSelectEnd(int32_t A, int32_t B) {
  SetSelection(A, B, false);
  if (OnSelectEnd) OnSelectEnd(this, A, B);
}

void TMMWaveEditor::DoZooming(int32_t Min, int32_t Max) {
  if (OnZooming) OnZooming(this, Min, Max);
}

void TMMWaveEditor::DoZoomEnd(int32_t Min, int32_t Max) {
  // The window is fitted even without AutoZoom, so OnZoomEnd passes on values the owner can show
  // as they are.
  FitWindow(Min, Max, RangeMinX(), RangeMaxX(), InnerWidth());
  if (FAutoZoom) SetDisplayX(Min, Max);
  if (OnZoomEnd) OnZoomEnd(this, Min, Max);
}

// Gives the room a selection may fill: the corral or the whole range, cut down to the gap between
// the neighbouring cut regions. The region being edited does not count as a neighbour: with
// FNextRegion 2 and FSelRegion 1, the upper limit is the start of region 2 and the lower one the
// end of region 0.
void TMMWaveEditor::Limits(int64_t& Lower, int64_t& Upper) {
  Lower = CorralLocator() ? MarkerA() : RangeMinX();
  Upper = CorralLocator() ? MarkerB() : RangeMaxX();
  TMMCutList* Cuts = FWave->CutList();
  int32_t N = FNextRegion;
  if (!Cuts || N < 0) return;
  if (N == FSelRegion) ++N;
  if (N >= 0 && N < Cuts->Count()) Upper = std::min<int64_t>(Cuts->GetCut(N).Start, Upper);
  int32_t P = N - 1;
  if (P == FSelRegion) P = N - 2;
  if (P >= 0 && P < Cuts->Count())
    Lower = std::max<int64_t>(int64_t(Cuts->GetCut(P).Start) + Cuts->GetCut(P).Length, Lower);
}

// From is included and To is not, so an empty or reversed span draws nothing.
void TMMWaveEditor::InvertColumns(int32_t From, int32_t To) {
  if (To <= From || !Gesture.Band) return;
  const int32_t E = Extent();
  FCanvas->CopyRect(TRect{From, E, To, Height() - E}, Gesture.Band->Canvas(), TRect{0, 0, To - From, Height() - 2 * E});
}

void TMMWaveEditor::InvertBand(int32_t Edge) {
  // The band covers the anchor column to the pointer's: from the anchor to the edge on
  // the right, from behind the edge to the anchor on the left.
  FCanvas->Lock();
  const bool Had = FCanvas->HandleAllocated();
  const TCopyMode Old = FCanvas->CopyMode();
  // An exclusive-or copy undoes itself: the same edge drawn a second time restores the picture.
  // Each call must therefore be matched by one with the same edge, which is why FEdge is kept.
  FCanvas->SetCopyMode(cmSrcInvert);
  if (Edge > FAnchorColumn)
    InvertColumns(FAnchorColumn, Edge);
  else
    InvertColumns(Edge + 1, FAnchorColumn + 1);
  FCanvas->SetCopyMode(Old);
  // Frees the handle only if this call caused it to be made; one that was there before belongs to
  // a caller still drawing.
  if (!Had) FCanvas->FreeHandle();
  FCanvas->Unlock();
}

// The flag is up just for the call, so this change can be told from one made by the program.
// FUserCursor is what the mouse methods go back to.
void TMMWaveEditor::SetCursorByEditor(TCursor Value) {
  FSettingByPanel = true;
  SetCursor(Value);
  FSettingByPanel = false;
}

void TMMWaveEditor::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!Locked()) {
    TRect R;
    GetInnerRect(R);
    // Without zoom a press counts only between the limits of a selection, not on the whole inner
    // area.
    if (!FZoom) {
      R.left = PosToPixelClamped(CorralLocator() ? MarkerA() : RangeMinX());
      R.right = PosToPixelClamped(CorralLocator() ? MarkerB() : RangeMaxX());
    }
    const bool Inside = X >= R.left && X <= R.right && Y >= R.top && Y < R.bottom;
    if (Button == mbRight && !FSelecting && !IsOnMarkerA(X) && !IsOnMarkerB(X) && Inside) {
      FSelecting = true;
      Gesture.Moving = false;
      const int32_t E = Extent();
      if (FZoom) {
        FreeAndNil(Gesture.Band);
        Gesture.Band = new TBitmap;
        Gesture.Band->SetSize(std::max(Width(), 1), std::max(Height() - E, 1));
        Gesture.Band->Canvas()->Brush()->SetColor(FColors[4]);
        Gesture.Band->Canvas()->FillRect(TRect{0, 0, Width(), Height() - E});
        FAnchorColumn = X;
        // The edge lies one past the last column on the right, so the band starts out as the
        // single column X.
        FEdge = X + 1;
        InvertBand(FEdge);
      } else {
        TMMCutList* Cuts = FWave->CutList();
        if (Cuts) {
          const int32_t Hit = Cuts->FindCut(PixelToPos(X));
          if (Hit >= 0) {
            const TCutRegion C = Cuts->GetCut(Hit);
            // A press inside a cut region first selects that whole region, so the tests below find
            // an edge or the inside of it and the drag edits the region. C is a copy, as the
            // handler called here might change the list.
            DoSelecting(C.Start, Narrow(int64_t(C.Start) + C.Length));
          }
          FSelRegion = FSelStart >= 0 ? Cuts->FindCut(FSelStart) : -1;
          FNextRegion = Cuts->IndexFromPos(PixelToPos(X));
        } else {
          FNextRegion = -1;
        }
        // Grabbing one edge makes the opposite one the anchor, and the grabbed edge then follows
        // the pointer.
        if (IsOnSelStart(X)) {
          Gesture.Anchor = FSelEnd;
        } else if (IsOnSelEnd(X)) {
          Gesture.Anchor = FSelStart;
        } else if (IsInSelection(X)) {
          SetCursorByEditor(crClosedHand);
          Gesture.Moving = true;
          Gesture.Anchor = PixelToPos(X);
          int64_t Lower, Upper;
          Limits(Lower, Upper);
          // With limits 0 to 1000 and a selection of 200 to 300, the shift may run from -200 to
          // 700.
          Gesture.ShiftLo = Lower - FSelStart;
          Gesture.ShiftHi = Upper - FSelEnd;
        } else {
          SetCursorByEditor(crSizeWE);
          Gesture.Anchor = PixelToPos(X);
          FSelRegion = -1;
          DoSelecting(-1, -1);
          // One sample wide, because SetSelection drops an empty range. MouseUp takes a selection
          // still this wide for a plain click and clears it.
          DoSelecting(Narrow(Gesture.Anchor), Narrow(Gesture.Anchor + 1));
        }
        Gesture.AnchorAtPress = Gesture.Anchor;
      }
      // Keeps moves and the release coming to this editor when the pointer leaves it.
      SetCapture(Handle());
      DoTrackBegin();
      return;
    }
  }
  TMMCustomWaveEditor::MouseDown(Button, Shift, X, Y);
}

void TMMWaveEditor::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (!FSelecting || Locked()) {
    TMMCustomWaveEditor::MouseMove(Shift, X, Y);
    // Over something the panel itself can drag, the cursor chosen by the inherited method stays.
    if (Locked() || IsOverDraggable(X)) return;
    const TCursor Now = Cursor();
    if (FZoom) {
      TRect R;
      GetInnerRect(R);
      if (X >= R.left && X < R.right && Y >= R.top && Y < R.bottom)
        SetCursorByEditor(crZoomIn);
      else if (Now == crZoomIn)
        SetCursorByEditor(FUserCursor);
    } else if (IsOnSelStart(X) || IsOnSelEnd(X)) {
      SetCursorByEditor(crSizeWE);
    } else if (IsInSelection(X)) {
      // Edges are tested before the inside, as their grips overlap it. Elsewhere the user's cursor
      // returns only if the present one is among those set here, so a cursor from another source
      // is left alone.
      SetCursorByEditor(crOpenHand);
    } else if (Now == crSizeWE || Now == crOpenHand || Now == crZoomIn) {
      SetCursorByEditor(FUserCursor);
    }
    return;
  }
  if (FZoom) {
    const int32_t E = Extent();
    X = std::clamp(X, E, std::max(E, Width() - E - 1));
    // The edge lies one column beyond the pointer, away from the anchor. With the anchor at 100,
    // pointer 105 gives edge 106 and columns 100 to 105; pointer 95 gives edge 94 and columns 95
    // to 100.
    const int32_t Edge = X > FAnchorColumn ? X + 1 : X - 1;
    if (Edge != FEdge) {
      // Only the columns between the old band and the new one change.
      InvertBand(FEdge);
      FEdge = Edge;
      InvertBand(FEdge);
    }
    DoZooming(PixelToPos(FAnchorColumn), PixelToPos(X));
    return;
  }
  int64_t Lower, Upper;
  Limits(Lower, Upper);
  // Limits the pointer in pixels, but a pixel can stand for many samples, so the positions are
  // limited once more below.
  X = int32_t(ClampBetween(X, PosToPixelClamped(Narrow(Lower)), PosToPixelClamped(Narrow(Upper))));
  if (Gesture.Moving) {
    int64_t D = ClampBetween(int64_t(PixelToPos(X)) - Gesture.Anchor, Gesture.ShiftLo, Gesture.ShiftHi);
    int32_t G = 0;
    // The start edge is tried first and the end edge only if that does not snap. D then becomes
    // the shift that puts the snapping edge exactly on the found position.
    if (SnapX(PosToPixelClamped(Narrow(FSelStart + D)), G))
      D = int64_t(G) - FSelStart;
    else if (SnapX(PosToPixelClamped(Narrow(FSelEnd + D)), G))
      D = int64_t(G) - FSelEnd;
    // A snap position may lie outside the permitted shift, so the limit is applied again.
    D = ClampBetween(D, Gesture.ShiftLo, Gesture.ShiftHi);
    DoSelecting(Narrow(FSelStart + D), Narrow(FSelEnd + D));
    // The anchor moves along and the room left is adjusted: after a shift of 50, limits of -200
    // and 700 become -250 and 650.
    Gesture.Anchor += D;
    Gesture.ShiftLo -= D;
    Gesture.ShiftHi -= D;
  } else {
    int32_t Pos = 0;
    SnapX(X, Pos);
    // The pointer may cross the anchor, as SetSelection puts the two ends in order.
    DoSelecting(Narrow(Gesture.Anchor), Narrow(ClampBetween(Pos, Lower, Upper)));
  }
  ScrollToPos(PixelToPos(X));
}

void TMMWaveEditor::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (FSelecting && !Locked() && Button == mbRight) {
    FSelecting = false;
    ReleaseCapture();
    if (FZoom) {
      const int32_t E = Extent();
      X = std::clamp(X, E, std::max(E, Width() - E - 1));
      // Drawn with the edge shown last, not the release position, so that exactly the band on the
      // screen is taken away.
      InvertBand(FEdge);
      FreeAndNil(Gesture.Band);
      DoZoomEnd(PixelToPos(FAnchorColumn), PixelToPos(X));
    } else {
      // A width of one sample means the press was never dragged out, so nothing stays selected.
      if (int64_t(FSelStart) + 1 == FSelEnd || FSelStart == int64_t(FSelEnd) + 1) DoSelecting(-1, -1);
      TMMCutList* Cuts = FWave->CutList();
      // The cut region the selection stands for changes once, now.
      if (Cuts && FSelRegion >= 0 && FSelRegion < Cuts->Count() && FSelStart >= 0 && FSelEnd >= 0)
        Cuts->SetCutRange(FSelRegion, FSelStart, FSelEnd - FSelStart);
      DoSelectEnd(FSelStart, FSelEnd);
      // The anchor has taken up each shift, so an unchanged one means the selection stands where
      // it was at the press. That counts as a click and opens the menu.
      if (Gesture.Moving && Gesture.Anchor == Gesture.AnchorAtPress && FSelectPopup) {
        SetCursorByEditor(FUserCursor);
        FSelectPopup->SetPopupComponent(this);
        const TPoint At = ClientToScreen(TPoint{X, Y});
        FSelectPopup->Popup(At.x, At.y);
      }
    }
    // Ends what DoTrackBegin started in MouseDown, for the zoom band and the selection alike.
    DoTrackEnd();
  }
  TMMCustomWaveEditor::MouseUp(Button, Shift, X, Y);
}
