// Envelope point streams as forms and the cutter's files may bring them: a seeded fuzz
// of "ENV" streams with counts up to 32767 and beyond, ranges of no and negative width,
// unsorted and repeated X, points outside the ranges, and streams cut at every offset.
// After each, every operation of the editor runs: drawing, values, a drag, scaling.
#include <gtest/gtest.h>

#include <random>

#include "ControlsTestSupport.h"
#include "controls/MMEnvelpEdit.h"

namespace {

using ctltest::FormFixture;

// An "ENV" stream as the point list writes it.
std::string EnvStream(std::mt19937& R, int32_t Count, bool Wild) {
  TMemoryStream S;
  S.WriteBuffer("ENV", 4);
  S.WriteByte(1);
  auto Any = [&]() -> int32_t {
    switch (R() % 6) {
      case 0: return int32_t(R());
      case 1: return INT32_MIN;
      case 2: return INT32_MAX;
      case 3: return 0;
      default: return int32_t(R() % 4000) - 1000;
    }
  };
  int32_t Ranges[4] = {0, 1000, 0, 32768};
  if (Wild)
    for (int32_t& V : Ranges) V = Any();
  for (int32_t V : Ranges) S.WriteLongint(V);
  S.WriteWord(uint16_t(Count));
  const int32_t Shown = int16_t(uint16_t(Count)) < 0 ? 0 : Count;
  for (int32_t I = 0; I < Shown; ++I) {
    TMMEnvelopePoint P;
    const int32_t X = Wild ? Any() : int32_t(I * 1000 / std::max(Shown - 1, 1));
    P.SetPoint(R() % 5 == 0 ? int32_t(R() % 3) : X, Wild ? Any() : int32_t(R() % 32769), R() % 2 == 0);
    WriteObjectToStream(&P, &S);
  }
  return std::string(static_cast<const char*>(S.Memory()), size_t(S.Size()));
}

class EnvelopeFuzz : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    E = new TMMEnvelope(Form);
    E->SetParent(Form);
    E->SetBounds(5, 5, 300, 120);
    E->SetUseMarkers(true);
    E->SetMarkerA(100);
    E->SetMarkerB(900);
  }
  // Reads what it can; then every operation must run without fault.
  void ReadAndUse(const std::string& Bytes, std::mt19937& R) {
    TMemoryStream S;
    S.WriteBuffer(Bytes.data(), int32_t(Bytes.size()));
    S.SetPosition(0);
    try {
      E->Points()->ReadData(&S);
    } catch (const Exception&) {
    }
    Picture();
    const int32_t N = E->PointCount();
    int32_t Lo = INT32_MAX, Hi = INT32_MIN;
    for (int32_t I = 0; I < N; ++I) {
      Lo = std::min(Lo, E->Points()->GetPoint(I)->Y);
      Hi = std::max(Hi, E->Points()->GetPoint(I)->Y);
    }
    for (int32_t V : {INT32_MIN, -1, 0, 1, 500, 999, 1000, INT32_MAX, int32_t(R())}) {
      const int32_t Value = E->GetValueAt(V);
      if (N > 0) {
        ASSERT_GE(Value, Lo);
        ASSERT_LE(Value, Hi);
      }
    }
    const int32_t X = int32_t(R() % 300), Y = int32_t(R() % 120);
    Drag(E, X, Y, int32_t(R() % 300), int32_t(R() % 120), mmpresent::pmLeft, R() % 2 ? mmpresent::pmShift : 0, 2);
    DoubleClick(E, X, Y);
    Drag(E, X, Y, int32_t(R() % 300), int32_t(R() % 120), mmpresent::pmRight, 0, 2);
    E->SetRange(int32_t(R() % 100), int32_t(R() % 5000), int32_t(R() % 10), int32_t(R() % 40000), 16384);
    E->SelectAll(true);
    E->MoveSelected(int32_t(R()), int32_t(R()));
    E->GetMoveLimits();
    Picture();
  }
  TMMEnvelope* E = nullptr;
};

TEST_F(EnvelopeFuzz, AnyStreamLeavesAnEditorThatWorks) {
  std::mt19937 R(31);
  for (int32_t Round = 0; Round < 150; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    const int32_t Count = Round % 10 == 0 ? (Round % 20 == 0 ? 40000 : 32767) : int32_t(R() % 40);
    if (Count >= 32767) E->SetRange(0, 100000, 0, 32768, 16384);
    ReadAndUse(EnvStream(R, Count, Round % 2 == 1), R);
    if (HasFatalFailure()) return;
  }
}

TEST_F(EnvelopeFuzz, AStreamCutAtEveryOffset) {
  std::mt19937 R(7);
  const std::string Whole = EnvStream(R, 6, false);
  for (size_t Cut = 0; Cut < Whole.size(); ++Cut) {
    SCOPED_TRACE("cut at " + std::to_string(Cut));
    E->SetRange(0, 1000, 0, 32768, 16384);
    ReadAndUse(Whole.substr(0, Cut), R);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
