#pragma once
// Shared by the ASIO and EASI bridges' tests: the test drivers installed in a private
// registry, and the bridge loaded by name and freed after each test.
#include "comps/drivers/BlockDrvTestSupport.h"

namespace bridgetest {

using namespace blockdrvtest;

template <class T>
T Proc(HMODULE Module, const char* Name) {
  auto P = reinterpret_cast<T>(GetProcAddress(Module, Name));
  EXPECT_NE(P, nullptr) << Name;
  return P;
}

class TBridgeTest : public TBlockDrvTest {
 protected:
  void SetUp() override {
    TBlockDrvTest::SetUp();
    OnlyTestDrivers();
  }
  void TearDown() override {
    if (FBridge) FreeLibrary(FBridge);
    TBlockDrvTest::TearDown();
  }
  HMODULE FBridge = nullptr;
};

}  // namespace bridgetest
