// The floating-point control word: what Set8087CW loads shows in both units of the
// calling thread, and only there.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cmath>
#include <csignal>
#include <thread>

#include "rtl/System.h"

namespace {

uint32_t Mxcsr() {
  uint32_t Value;
  __asm__ volatile("stmxcsr %0" : "=m"(Value));
  return Value;
}

struct TRestore {
  uint16_t CW = Get8087CW();
  ~TRestore() { Set8087CW(CW); }
};

TEST(FpuControl, TheWordReachesBothUnits) {
  TRestore Restore;
  struct TCase {
    uint16_t CW;
    uint32_t Masks;     // MXCSR bits 7-12
    uint32_t Rounding;  // MXCSR bits 13-14
  };
  const TCase Cases[] = {{0x133F, 0x3F, 0}, {0x1332, 0x32, 0}, {0x1F3F, 0x3F, 3}, {0x073F, 0x3F, 1}, {0x0B3B, 0x3B, 2}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.CW);
    Set8087CW(C.CW);
    EXPECT_EQ(Get8087CW() & 0x1F3F, C.CW & 0x1F3F);
    EXPECT_EQ((Mxcsr() >> 7) & 0x3F, C.Masks);
    EXPECT_EQ((Mxcsr() >> 13) & 3, C.Rounding);
  }
  Set8087CW(0x1F3F);  // rounding toward zero
  volatile double X = 2.7;
  EXPECT_EQ(std::nearbyint(X), 2.0);
  Set8087CW(0x133F);
  EXPECT_EQ(std::nearbyint(X), 3.0);
  volatile double Zero = 0;
  EXPECT_TRUE(std::isinf(1 / Zero)) << "masked: no trap";
}

TEST(FpuControl, EachThreadKeepsItsOwn) {
  TRestore Restore;
  Set8087CW(0x1F3F);
  uint16_t Theirs = 0;
  std::thread T([&] {
    Set8087CW(0x133B);
    Theirs = Get8087CW();
  });
  T.join();
  EXPECT_EQ(Theirs & 0x1F3F, 0x133B);
  EXPECT_EQ(Get8087CW() & 0x1F3F, 0x1F3F) << "another thread's word changes nothing here";
}

void DivideWithZeroDivideUnmasked() {
  Set8087CW(0x133B);
  volatile double Zero = 0, One = 1;
  volatile double R = One / Zero;
  (void)R;
  std::exit(0);
}

// The trap's signal; the address sanitizer reports it ("FPE") and aborts.
bool FloatingPointTrap(int Status) {
  return WIFSIGNALED(Status) && (WTERMSIG(Status) == SIGFPE || WTERMSIG(Status) == SIGABRT);
}

TEST(FpuControlDeathTest, AnUnmaskedDivisionByZeroTraps) {
  EXPECT_EXIT(DivideWithZeroDivideUnmasked(), FloatingPointTrap, "");
}

}  // namespace
