#pragma once
// The scenes of the editing panels' golden pictures, shared by the headless and Qt tests
// and the X11 check:
//   Markers  - two marker panels with both grids, the locator, markers A and B, the help
//              locator and list markers of kinds 4 to 6: one in XOR without grips, one
//              solid with grips;
//   Wave     - three wave editors on a generated stereo file: lines with two cut
//              regions, a selection, the active range and the grid; spikes; lines under
//              an envelope at 8192;
//   Envelope - three envelope editors, one per handle kind, with selected and
//              unselected points.
// The wave and envelope scenes take the DIB depth (8 or 24).
#include <string>

#include "DisplayDataSupport.h"
#include "comps/visual/MMDibSceneSupport.h"
#include "controls/MMWEdit.h"
#include "present/Present.h"

namespace mmcontrolsscene {

struct TScene {
  TMMMarkerList List;
  TMMCutList Cuts;
  TMMEnvelope* Envelope = nullptr;
  TMMMarkerPanel* Panels[2] = {};
  TMMWaveEditor* Editors[3] = {};
  TMMEnvelope* Envelopes[3] = {};
};

inline void Place(TControl* C, TForm* Form, int32_t X, int32_t Y, int32_t W, int32_t H) {
  C->SetParent(Form);
  C->SetBounds(X, Y, W, H);
}

inline void Form(TForm* F, int32_t W, int32_t H) {
  F->SetBorderStyle(bsNone);
  F->SetColor(TColor(0x303030));
  F->SetClientWidth(W);
  F->SetClientHeight(H);
}

inline void BuildMarkers(TForm* F, TScene& S) {
  Form(F, 200, 100);
  TMarkerRecord M{};
  M.Visible = true;
  M.Color = 0x00FFFF;
  for (auto [Id, Next, Offset] : {std::tuple{1u, 0u, 150}, {2u, 3u, 700}, {3u, 2u, 850}}) {
    M.ID = Id;
    M.NextID = Next;
    M.Offset = Offset;
    M.Name = "Cue " + std::to_string(Id);
    S.List.AddMarker(M);
  }
  for (int32_t I = 0; I < 2; ++I) {
    auto* P = new TMMMarkerPanel(F);
    S.Panels[I] = P;
    Place(P, F, 4, 4 + 48 * I, 192, 44);
    P->SetColor(TColor(0x404040));
    P->SetDrawGridX(true);
    P->SetDrawGridY(true);
    P->SetGridWidthX(125);
    P->SetGridWidthY(250);
    P->SetUseMarkers(true);
    P->SetCorralLocator(false);
    P->SetDrawSolid(I == 1);
    P->SetDrawGriff(I == 1);
    P->SetMarkerList(&S.List);
    P->SetMarkerA(300);
    P->SetMarkerB(600);
    P->SetLocator(450);
    P->SetHelpLocator(520);
  }
}

// The generated stereo file the wave scene shows (written into Folder).
inline std::string SceneWave(const std::string& Folder) {
  const std::string Name = Folder + "/scene.wav";
  ddtest::WriteToneFile(Name, 16000, 2);
  return Name;
}

inline void BuildWave(TForm* F, TScene& S, int32_t Bits, const std::string& Folder) {
  Form(F, 200, 150);
  const std::string File = SceneWave(Folder);
  for (int32_t I = 0; I < 3; ++I) {
    auto* E = new TMMWaveEditor(F);
    S.Editors[I] = E;
    Place(E, F, 4, 4 + 49 * I, 192, 45);
    E->DIBCanvas()->SetBitsPerPixel(Bits);
    E->SetUseLocator(I == 0);
    E->SetCorralLocator(false);
    E->SetDrawGridX(I == 0);
    E->SetGridWidthX(2000);
    E->SetKind(I == 1 ? ekSpikes : ekLines);
    E->Wave()->SetFileName(File);
    E->SetMarkerA(2000);
    E->SetMarkerB(14000);
    E->SetActiveRange(2000, 14000, true);
  }
  S.Cuts.AddCut(TCutRegion{4000, 0, 1500, 0, 0});
  S.Cuts.AddCut(TCutRegion{9000, 0, 1000, 0, 0});
  S.Editors[0]->Wave()->SetCutList(&S.Cuts);
  S.Editors[0]->SetSelection(6000, 8000, true);
  S.Editors[0]->SetLocator(7000);
  S.Envelope = new TMMEnvelope(F);
  S.Editors[2]->SetEnvelope(S.Envelope);
  for (int32_t I = 0; I < S.Envelope->PointCount(); ++I) S.Envelope->Points()->GetPoint(I)->Y = 8192;
  S.Envelope->NotifyChange();
}

// The owner-drawn handles: a filled diamond of the rectangle's size.
inline void DrawOwnPoint(TObject*, TCanvas* Canvas, const TRect& R, bool Selected) {
  auto* DIB = static_cast<TMMDIBCanvas*>(Canvas);
  DIB->SetDrawColor(Selected ? clFuchsia : clLime);
  const int32_t CX = (R.left + R.right) / 2, CY = (R.top + R.bottom) / 2, H = (R.right - R.left) / 2;
  for (int32_t D = -H; D <= H; ++D) DIB->DIBHLine(CX - (H - std::abs(D)), CX + (H - std::abs(D)) + 1, CY + D);
}

inline void BuildEnvelopes(TForm* F, TScene& S, int32_t Bits) {
  Form(F, 200, 110);
  for (int32_t I = 0; I < 3; ++I) {
    auto* E = new TMMEnvelope(F);
    S.Envelopes[I] = E;
    Place(E, F, 4 + 64 * I, 4, 62, 102);
    E->DIBCanvas()->SetBitsPerPixel(Bits);
    E->SetUseLocator(false);
    E->SetKind(TMMEnvelopeKind(I));
    E->SetLineColor(clBlue);
    E->SetSelectedColor(clRed);
    E->SetPointSize(8);
    for (auto [X, Y] : {std::pair{200, 800}, {450, 300}, {700, 650}}) {
      TMMEnvelopePoint P;
      P.SetPoint(X, Y, false);
      E->InsertPoint(&P, false);
    }
    E->SetSelected(2, true);
    E->SetSelected(4, true);
    E->OnDrawPoint = TMMEnvelopeDrawPoint(&DrawOwnPoint);
  }
}

// The gesture scene: a marker panel with its locator above a wave editor. The gestures
// (in the form's client coordinates, the same in the X11 script): the right button
// dragged across the wave editor from (44, 77) to (128, 77), then the locator dragged
// from (62, 30) to (120, 30).
inline void BuildGestures(TForm* F, TScene& S, const std::string& Folder) {
  Form(F, 200, 110);
  auto* P = new TMMMarkerPanel(F);
  S.Panels[0] = P;
  Place(P, F, 4, 4, 192, 44);
  P->SetColor(TColor(0x404040));
  P->SetCorralLocator(false);
  P->SetLocator(300);
  auto* E = new TMMWaveEditor(F);
  S.Editors[0] = E;
  Place(E, F, 4, 52, 192, 54);
  E->DIBCanvas()->SetBitsPerPixel(24);
  E->SetUseLocator(false);
  E->SetCorralLocator(false);
  E->Wave()->SetFileName(SceneWave(Folder));
}

struct TGestureStep {
  mmpresent::TEventKind Kind;
  int32_t X, Y;
  uint32_t Button;
};
inline std::vector<TGestureStep> Gestures() {
  using K = mmpresent::TEventKind;
  const uint32_t L = mmpresent::pmLeft, R = mmpresent::pmRight;
  return {{K::MouseMove, 44, 77, 0}, {K::MouseDown, 44, 77, R},  {K::MouseMove, 64, 77, R},
          {K::MouseMove, 84, 77, R}, {K::MouseMove, 104, 77, R}, {K::MouseMove, 128, 77, R},
          {K::MouseUp, 128, 77, R},  {K::MouseMove, 62, 30, 0},  {K::MouseDown, 62, 30, L},
          {K::MouseMove, 80, 30, L}, {K::MouseMove, 100, 30, L}, {K::MouseMove, 120, 30, L},
          {K::MouseUp, 120, 30, L},  {K::MouseMove, 150, 2, 0}};
}

inline std::string GoldenName(const std::string& Scene, int32_t Bits) {
  if (Scene == "Markers") return "controlmarkers.bmp";
  return (Scene == "Wave" ? "controlwave" : "controlenvelope") + std::to_string(Bits) + ".bmp";
}

// Builds a scene by its name: "Markers", "Wave" or "Envelope".
inline void Build(const std::string& Name, TForm* F, TScene& S, int32_t Bits, const std::string& Folder) {
  if (Name == "Markers")
    BuildMarkers(F, S);
  else if (Name == "Gestures")
    BuildGestures(F, S, Folder);
  else if (Name == "Wave")
    BuildWave(F, S, Bits, Folder);
  else
    BuildEnvelopes(F, S, Bits);
}

}  // namespace mmcontrolsscene
