#pragma once
// The command server's tests: a form over the recording double of the main window, its
// servers on free ports of loopback once a test starts them.
#include <gtest/gtest.h>

#include <memory>

#include "MainDouble.h"
#include "ServerTestSupport.h"
#include "app/titles/AppTestSupport.h"
#include "remote/Server.h"
#include "titles/Settings.h"

namespace servertest {

class TServerTest : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    Saved = AppSettings;
    AppSettings.TelenetPort = "0";
    AppSettings.HttpPort = "0";
    Form = std::make_unique<TServerForm>(nullptr, &Main);
    Form->StartTimer->SetEnabled(false);
  }
  void TearDown() override {
    Form.reset();
    SampleBank = nullptr;
    AppSettings = Saved;
    TAppTest::TearDown();
  }
  // Serves until both servers have let every client go (or a guard passes).
  void WaitForNoClients() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((Form->TelnetServer->ClientCount() || Form->HttpServer->ClientCount()) &&
           std::chrono::steady_clock::now() < end) {
      Pump();
      usleep(1000);
    }
    EXPECT_EQ(Form->TelnetServer->ClientCount(), 0);
    EXPECT_EQ(Form->HttpServer->ClientCount(), 0);
  }

  TAppSettings Saved;
  remotetest::TMainDouble Main;
  std::unique_ptr<TServerForm> Form;
};

}  // namespace servertest
