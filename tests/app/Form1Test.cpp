// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Orvel developers
// The main window against the real serial component, with the tuner played on a
// pseudo-terminal: connecting, status display, commands, the probe time-out, faults, settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "app/AddStationDialog.h"
#include "app/ErrorDisplay.h"
#include "app/Form1.h"
#include "app/IniFile.h"
#include "app/NoticeLabel.h"
#include "app/StationDirectory.h"
#include "controls/ColorButton.h"
#include "controls/Image.h"
#include "controls/LedLamp.h"
#include "controls/UserAction.h"
#include "monitor/Form2.h"
#include "serial/Trace.h"
#include "station/OperatorIdentity.h"
#include "station/StationPins.h"
#include "tests/app/ModalWatcher.h"
#include "tests/app/TunerPty.h"
#include "tests/station/DeafListener.h"
#include "tests/station/Ser2Net.h"
#include "text/Cp1252.h"

namespace {

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    portsDir_ = dir_.filePath("ports").toStdString();
    settingsDir_ = dir_.filePath("settings");
    QDir().mkpath(settingsDir_);
    std::filesystem::create_directories(portsDir_);
    ::setenv("ORVEL_PORTS_DIR", portsDir_.c_str(), 1);
    // The user's own settings file, choices, trusted stations and identity are looked for
    // there, never in the real home.
    userSettingsDir_ = dir_.filePath("config/orvel").toStdString();
    std::filesystem::create_directories(userSettingsDir_);
    ::setenv("XDG_CONFIG_HOME", dir_.filePath("config").toLocal8Bit().constData(), 1);
    QApplication::setApplicationName("Orvel");
    InstallErrorDisplay();
  }

  void TearDown() override {
    form2_.reset();
    form1_.reset();
  }

  void WriteSettings(const std::string& text) {
    std::ofstream(settingsDir_.toStdString() + "/Orvel.ini") << text;
  }

  // The machine may have serial ports of its own (a UART as COM1): tests that open a port
  // select the pseudo-terminal's name.
  TForm1& Start(const std::string& select = {}) {
    form1_ = std::make_unique<TForm1>(settingsDir_);
    form2_ = std::make_unique<TForm2>();
    form1_->AttachPortMonitor(form2_.get());
    if (!select.empty()) {
      EXPECT_TRUE(form1_->SelectPort(select)) << select;
    }
    return *form1_;
  }

  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    for (const QString& line : form2_->LiveLog()->toPlainText().split('\n')) {
      if (!line.isEmpty()) lines.push_back(ToCp1252(line));
    }
    return lines;
  }

  // The tuner answers the probe: the window is connected once "????" has come back.
  void Connect(TForm1& form, TTunerPty& tuner) {
    form.openportclick();
    ASSERT_TRUE(tuner.WaitFor("ATU?\r\n"));
    tuner.Write("ATU_KORAX\r\n");
    ASSERT_TRUE(tuner.WaitFor("????\r\n"));
  }

  QTemporaryDir dir_;
  std::string portsDir_;
  QString settingsDir_;
  std::string userSettingsDir_;
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;
};

struct ExpectedState {
  const char* name;
  bool comboEnabled;
  bool openEnabled, openDown;
  const char* openCaption;
  bool closeEnabled, closeDown;
  bool timer;
};

void ExpectState(TForm1& form, const ExpectedState& s) {
  SCOPED_TRACE(s.name);
  EXPECT_EQ(form.ComboBox1->isEnabled(), s.comboEnabled);
  EXPECT_EQ(form.openport->isEnabled(), s.openEnabled);
  EXPECT_EQ(form.openport->Down(), s.openDown);
  EXPECT_EQ(form.openport->Caption().toStdString(), s.openCaption);
  EXPECT_EQ(form.closeport->isEnabled(), s.closeEnabled);
  EXPECT_EQ(form.closeport->Down(), s.closeDown);
  EXPECT_EQ(form.Timer1->isActive(), s.timer);
  // Rename and Remove change the port list: offered only while it is not locked.
  EXPECT_EQ(form.RenameStation1->isEnabled(), s.comboEnabled);
  EXPECT_EQ(form.RemoveStation1->isEnabled(), s.comboEnabled);
}

const ExpectedState kClosedAtStart{"closed at start", true, true, false,
                                   "Open Port",       true, true, false};
const ExpectedState kConnected{"connected", false, false, true, "ATU conn", true, false, false};

TEST_F(Form1Test, StartState) {
  TTunerPty com3, com10;
  com3.LinkAs(portsDir_, "COM3");
  com10.LinkAs(portsDir_, "COM10");
  TForm1& form = Start();
  ExpectState(form, kClosedAtStart);
  const int com10Index = form.ComboBox1->findText("COM10");
  const int com3Index = form.ComboBox1->findText("COM3");
  ASSERT_GE(com10Index, 0);
  EXPECT_LT(com10Index, com3Index) << "the list is sorted: COM10 before COM3";
  EXPECT_EQ(form.ComboBox1->currentIndex(), 0) << "the first port is selected";
  EXPECT_EQ(form.ComboBox1->itemData(com3Index, Qt::ToolTipRole).toString().toStdString(),
            com3.DevicePath());
  EXPECT_TRUE(form.Image0->isHidden());
  EXPECT_TRUE(form.Image1->isHidden());
  EXPECT_TRUE(form.Label6->isHidden());
  EXPECT_TRUE(form.Label7->isHidden());
  EXPECT_EQ(form.Label3->text(), "");
  EXPECT_EQ(form.Label4->text(), "");
  EXPECT_EQ(form.Label8->text(), "");
  EXPECT_FALSE(form.AtuConnected());
  EXPECT_EQ(form.windowTitle(), "Orvel");
  EXPECT_EQ(form.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form.tune1->focusPolicy(), Qt::NoFocus);
  EXPECT_NE(form.ComboBox1->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(Form1Test, SettingsFileSelectsThePort) {
  TTunerPty com1, com3, com10;
  com1.LinkAs(portsDir_, "COM1");
  com3.LinkAs(portsDir_, "COM3");
  com10.LinkAs(portsDir_, "COM10");
  const std::string ini = settingsDir_.toStdString() + "/Orvel.ini";
  auto text = [&](std::string content) {
    return [&ini, content] { std::ofstream(ini) << content; };
  };
  auto link = [&](const char* target) {
    return [&ini, target] { std::filesystem::create_symlink(target, ini); };
  };
  std::string overBound = "[Configuration]\nPort=COM3\n;";
  overBound.resize(kMaxSettingsFileBytes + 1, 'x');
  const std::string own = userSettingsDir_ + "/Orvel.ini";
  struct Case {
    const char* name;
    std::function<void()> make;  // empty: no file
    QString selected;
    const char* own = nullptr;  // the file in the user's configuration folder, if any
  };
  // Anything that is not a regular settings file counts as none: the first port stays selected.
  // The user's own file counts only when there is none beside the program.
  const std::vector<Case> cases = {
      {"no file", {}, "COM1"},
      {"the user's own file", {}, "COM3", "[Configuration]\nPort=COM3\n"},
      {"beside the program first", text("[Configuration]\nPort=COM10\n"), "COM10",
       "[Configuration]\nPort=COM3\n"},
      {"lower case", text("[Configuration]\nPort=com3\n"), "COM3"},
      {"names compared without case", text("[configuration]\r\nPORT = COM10\r\n"), "COM10"},
      {"not listed", text("[Configuration]\nPort=COM7\n"), ""},
      {"key missing", text("[Configuration]\nSpeed=9600\n"), "", "[Configuration]\nPort=COM3\n"},
      {"device path", text("[Configuration]\nPort=" + com3.DevicePath() + "\n"), "COM3"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); }, "COM1"},
      {"endless device", link("/dev/zero"), "COM1"},
      {"random device", link("/dev/urandom"), "COM1"},
      {"directory", [&] { std::filesystem::create_directory(ini); }, "COM1"},
      // An address is listed as it may be shown (a malformed one too: opening it says what is
      // wrong), and not at all when it carries a password.
      {"an address", text("[Configuration]\nPort=rfc2217://shack:3001\n"), "rfc2217://shack:3001"},
      {"a malformed address", text("[Configuration]\nPort=rfc2217://shack\n"), "rfc2217://shack"},
      {"an address with a password",
       text("[Configuration]\nPort=rfc2217+tls://op:S3cret?x@shack:3002\n"), ""},
      {"an option that may be a password",
       text("[Configuration]\nPort=rfc2217+tls://shack:3002?key=S3cret\n"),
       "rfc2217+tls://shack:3002?key=***"},
      // Last: the file stays there for the check below.
      {"over the size bound", text(overBound), "COM1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(ini);
    std::filesystem::remove(own);
    if (c.make) c.make();
    if (c.own) std::ofstream(own) << c.own;
    TForm1& form = Start();
    EXPECT_EQ(form.ComboBox1->currentIndex() >= 0 ? form.ComboBox1->currentText() : QString(),
              c.selected);
    for (int i = 0; i < form.ComboBox1->count(); ++i)
      EXPECT_FALSE(form.ComboBox1->itemText(i).contains("S3cret"));
    form2_.reset();
    form1_.reset();
  }
  EXPECT_EQ(std::filesystem::file_size(ini), kMaxSettingsFileBytes + 1)
      << "the file is never written";
}

TEST_F(Form1Test, EmptyPortDirectoryListsOnlyTheMachinesOwnPorts) {
  WriteSettings("[Configuration]\nPort=COM250\n");
  std::vector<std::string> detected;
  TSerialPort().ListPortNames(detected);
  TForm1& form = Start();
  EXPECT_EQ(form.ComboBox1->count(), static_cast<int>(detected.size()));
  if (detected.empty()) {
    EXPECT_EQ(form.ComboBox1->currentText(), "ComboBox1") << "the design text stays";
  } else {
    EXPECT_EQ(form.ComboBox1->currentIndex(), -1) << "the stored port is not listed";
  }
}

TEST_F(Form1Test, ConnectingAndIdentification) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start("COM7");
  form.openportclick();
  form.openport->SetDown(!form.openport->Down());  // the clicked button's own latch
  ExpectState(form, {"connecting", false, false, true, "Connecting...", true, false, true});
  ASSERT_TRUE(tuner.WaitFor("ATU?\r\n"));
  EXPECT_EQ(tuner.Drain(300), "") << "nothing but the probe before the identification";
  EXPECT_TRUE(Log().empty()) << "the probe is not logged";

  form.tune1click();
  EXPECT_EQ(tuner.Drain(200), "") << "TUNE before the identification writes nothing";

  tuner.Write("ATU_KORAX\r\n");
  ASSERT_TRUE(tuner.WaitFor("????\r\n"));
  ExpectState(form, kConnected);
  EXPECT_TRUE(form.AtuConnected());
  EXPECT_EQ(Log(), (std::vector<std::string>{"+ ATU_KORAX", "- ????"}));
}

// A station is reached in the background: the window shows "Connecting..." at once and stays
// free; Close Port gives up a station that never answers, and one that answers is identified.
TEST_F(Form1Test, AStationIsReachedWhileTheWindowStaysFree) {
  TDeafListener mute(false);
  TForm1& form = Start("rfc2217://127.0.0.1:" + std::to_string(mute.Port()));
  TModalWatcher watcher;
  const auto clicked = std::chrono::steady_clock::now();
  form.openportclick();
  // Far below the station's own bounds (5 s to connect, 3 s for the line settings).
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(1));
  const ExpectedState reaching{"reaching",      false, false, false,
                               "Connecting...", true,  false, false};
  ExpectState(form, reaching);
  EXPECT_TRUE(form.SerialPort->Opening());
  ASSERT_TRUE(QTest::qWaitFor([&] { return mute.Called(); }));
  form.closeportclick();
  EXPECT_FALSE(form.SerialPort->Opening());
  EXPECT_TRUE(form.ComboBox1->isEnabled());
  EXPECT_EQ(form.openport->Caption(), "Open port");
  EXPECT_TRUE(form.openport->isEnabled());
  EXPECT_TRUE(watcher.Boxes().empty());

  TTunerPty tuner;
  TSer2Net station(tuner.DevicePath());
  station.Start();
  ASSERT_TRUE(form.SelectPort(station.Address()));
  form.openportclick();
  form.openport->SetDown(!form.openport->Down());  // the clicked button's own latch
  ExpectState(form, {"reaching", false, false, true, "Connecting...", true, false, false});
  ASSERT_TRUE(tuner.WaitFor("ATU?\r\n"));
  tuner.Write("ATU_KORAX\r\n");
  ASSERT_TRUE(tuner.WaitFor("????\r\n"));
  ExpectState(form, kConnected);
  EXPECT_TRUE(watcher.Boxes().empty());

  // A station that refuses: the box comes when the attempt has failed, and Open Port is up.
  form.closeportclick();
  const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(FreeLocalPort());
  ASSERT_TRUE(form.SelectPort(nobody));
  form.openportclick();
  form.openport->SetDown(!form.openport->Down());  // the clicked button's own latch
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.Boxes().empty(); }));
  EXPECT_EQ(watcher.Boxes()[0].Text, "Cannot connect to " + nobody + ". Connection refused.");
  ExpectState(form, {"refused", true, true, false, "Open port", false, false, false});
}

// With Setup > Reconnect Automatically checked (and remembered), a port that closed through a
// fault is opened again once it is back, and its tuner identified as on Open Port: a re-linked
// adapter and a restarted station.
TEST_F(Form1Test, ReconnectAutomaticallyOpensAPortAgainOnceItIsBack) {
  {
    TForm1& form = Start();
    EXPECT_FALSE(form.ReconnectAutomatically1->isChecked()) << "off by default";
    form.ReconnectAutomatically1->trigger();
    form1_.reset();
  }
  EXPECT_EQ(ReadIniString(dir_.filePath("config/orvel/options.ini").toStdString(), "Options",
                          "ReconnectAutomatically", ""),
            "1");
  auto tuner = std::make_unique<TTunerPty>();
  tuner->LinkAs(portsDir_, "COM7");
  std::unique_ptr<TSer2Net> station;
  const std::string com7 = portsDir_ + "/COM7";
  struct TCase {
    const char* name;
    std::function<void()> unplug, replug;
  };
  const TCase cases[] = {
      {"adapter", [&] { tuner->Hangup(); },
       [&] {
         std::filesystem::remove(com7);
         tuner = std::make_unique<TTunerPty>();
         tuner->LinkAs(portsDir_, "COM7");
       }},
      {"station", [&] { station->Stop(); }, [&] { station->Start(); }},
  };
  TForm1& form = Start("COM7");
  TModalWatcher watcher;
  EXPECT_TRUE(form.ReconnectAutomatically1->isChecked()) << "remembered";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == std::string("station")) {
      // In front of the adapter as it is now.
      station = std::make_unique<TSer2Net>(tuner->DevicePath());
      station->Start();
      ASSERT_TRUE(form.SelectPort(station->Address()));
    }
    tuner->Received().clear();
    Connect(form, *tuner);
    tuner->Received().clear();
    c.unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ReconnectTimer->isActive(); }, 10000));
    EXPECT_EQ(form.openport->Caption(), "Connecting...");
    EXPECT_TRUE(form.closeport->isEnabled());
    // Why it retries is where the operator looks; a lost station is logged, an adapter is not.
    EXPECT_TRUE(form.openport->toolTip().startsWith("Opening again; the last try failed at "));
    EXPECT_TRUE(form.openport->accessibleDescription().endsWith(form.openport->toolTip()));
    EXPECT_EQ(Log().back() == form.ComboBox1->currentText().toStdString() + " stopped answering.",
              station != nullptr);
    c.replug();
    ASSERT_TRUE(tuner->WaitFor("ATU?\r\n", 15000));
    tuner->Write("ATU_KORAX\r\n");
    ASSERT_TRUE(tuner->WaitFor("????\r\n"));
    // As after the operator's own Open Port: the green latch with "ATU conn".
    ExpectState(form, kConnected);
    EXPECT_EQ(form.openport->toolTip(), "");
    EXPECT_TRUE(watcher.Boxes().empty());
    form.closeportclick();
  }
}

TEST_F(Form1Test, StatusBurstSetsEveryDisplayValue) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start("COM7");
  Connect(form, tuner);
  tuner.Write(
      "SWR: 15\r\nEND_L: 01111111\r\nEND_C: 00000101\r\nFWD: 123\r\nRED: ON\r\n"
      "GREEN: ON\r\nYELLOW: ON\r\nPA_CTRL ON\r\nSWRmin: 13\r\nK: 0\r\n");
  // K: 0, the burst's last line, shows the picture of the capacitor at the input.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Image0->isHidden(); }, 3000));
  EXPECT_EQ(form.Label3->text(), "1.5");
  EXPECT_EQ(form.Label4->text(), QString("5") + QLocale::system().decimalPoint() + "08 \u00B5H");
  EXPECT_EQ(form.Label8->text(), "25 pF");
  EXPECT_EQ(form.Label7->text(), "123");
  EXPECT_TRUE(form.RedLed->Value());
  EXPECT_TRUE(form.GreenLED->Value());
  EXPECT_TRUE(form.YellowLED->Value());
  EXPECT_TRUE(form.tune1->Down());
  EXPECT_TRUE(form.SWR13->isChecked());
  EXPECT_FALSE(form.SWR12->isChecked());
  EXPECT_TRUE(form.Image1->isHidden());
  EXPECT_EQ(Log().size(), 12u);
}

TEST_F(Form1Test, CommandsWriteAndLog) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start("COM7");
  Connect(form, tuner);
  struct Case {
    std::function<void()> click;
    std::string wire;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {[&] { form.SWR15Click(); }, "SWRmin 15\r\n", "- SWRmin 15"},
      {[&] { form.SWR11Click(); }, "SWRmin 11\r\n", "- SWRmin 11"},
      {[&] { form.SWR17Click(); }, "SWRmin 17\r\n", "- SWRmin 17"},
      {[&] { form.MemoryClear1Click(); }, "CMEM\r\n", "- CMEM"},
      {[&] { form.tune1click(); }, "TUNE ON\r\n", "- TUNE ON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    tuner.Received().clear();
    c.click();
    EXPECT_TRUE(tuner.WaitFor(c.wire));
    EXPECT_EQ(Log().back(), c.logged);
  }
  EXPECT_TRUE(form.SWR17->isChecked());
  for (QAction* other : {form.SWR11, form.SWR12, form.SWR13, form.SWR14, form.SWR15, form.SWR16}) {
    EXPECT_FALSE(other->isChecked());
  }
}

// The port monitor only reports: this window lights its own lamps, shows its own readout and
// writes the operator's commands.
TEST_F(Form1Test, ThePortMonitorReportsToTheWindow) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start("COM7");
  Connect(form, tuner);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Log().size() == 2; }));
  struct Lamps {
    bool rx, tx;
    bool operator==(const Lamps&) const = default;
  };
  auto lamps = [&] { return Lamps{form.rxLED->Value(), form.txled->Value()}; };
  const Lamps start = lamps();

  tuner.Write("FWD: 120\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Log().size() == 3; }));
  EXPECT_EQ(lamps(), (Lamps{!start.rx, start.tx}));

  tuner.Received().clear();
  form2_->Edit1->setText("Port_L ?");
  QTest::keyClick(form2_->Edit1, Qt::Key_Return);
  EXPECT_TRUE(tuner.WaitFor("Port_L ?\r\n"));
  EXPECT_EQ(Log().back(), "- Port_L ?");
  EXPECT_EQ(lamps(), (Lamps{!start.rx, !start.tx}));

  form2_->Send1->trigger();
  EXPECT_TRUE(tuner.WaitFor("???\r\n"));
  EXPECT_EQ(Log().back(), "- ???");
  EXPECT_EQ(lamps(), (Lamps{!start.rx, start.tx}));

  EXPECT_EQ(form.Label7->text(), "120");
  form2_->Edit1->setText("KVL_tonic");
  QTest::keyClick(form2_->Edit1, Qt::Key_Return);
  EXPECT_FALSE(form.Label6->isHidden());
  EXPECT_FALSE(form.Label7->isHidden());
  EXPECT_EQ(form.Label7->text(), "");
  EXPECT_EQ(Log().size(), 5u);
  EXPECT_EQ(tuner.Drain(200), "") << "a reveal word is not sent";
}

TEST_F(Form1Test, CommandWhilePortClosedShowsTheErrorAndLogsNothing) {
  TForm1& form = Start();
  TModalWatcher watcher;
  EXPECT_FALSE(RunUserAction([&] { form.SWR14Click(); }));
  EXPECT_TRUE(form.SWR14->isChecked()) << "the check mark has already moved";
  EXPECT_TRUE(Log().empty());
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  EXPECT_EQ(watcher.Boxes()[0].Title, "Orvel");
  EXPECT_EQ(watcher.Boxes()[0].Text, " is not open. Serial port is not connected.");
  EXPECT_EQ(watcher.Boxes()[0].Icon, QMessageBox::Critical);
}

// The tuner reads nothing: a long command fills the line's queue and goes out in part. It is
// not logged as sent, stays in the field, and gives one error box.
TEST_F(Form1Test, ACommandThatDidNotGoOutWholeIsReportedAndNotLogged) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start("COM7");
  Connect(form, tuner);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Log().size() == 2; }));
  TModalWatcher watcher;
  const QString command(100000, 'x');
  form2_->Edit1->setText(command);
  QTest::keyClick(form2_->Edit1, Qt::Key_Return);
  EXPECT_EQ(Log(), (std::vector<std::string>{"+ ATU_KORAX", "- ????"}));
  EXPECT_TRUE(form2_->Edit1->text() == command) << "the command stays in the field";
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  EXPECT_TRUE(std::regex_match(watcher.Boxes()[0].Text,
                               std::regex("The command did not reach COM7: only [1-9][0-9]* of "
                                          "100002 bytes were written\\.")))
      << watcher.Boxes()[0].Text;
  EXPECT_EQ(watcher.Boxes()[0].Icon, QMessageBox::Critical);
}

// A station with a certificate of its own making: the operator is asked, with the fingerprint;
// no leaves it unknown, yes trusts it and connects, and later it connects without a question.
TEST_F(Form1Test, AStationOfItsOwnMakingIsTrustedOnceAsked) {
  TTunerPty tuner;
  TTestCertificates files;
  TSer2Net station(tuner.DevicePath(), files.StationOptions("ca"));
  station.Start();
  const std::string name = "127.0.0.1:" + std::to_string(station.Port());
  const std::string fingerprint = CertificateFingerprint(files.File("ca.pem"));
  TForm1& form = Start(station.Address("rfc2217+tls"));
  const std::string question =
      "The station " + name + " is not known yet.\n\nStation certificate SHA-256 fingerprint:\n" +
      FingerprintLines(fingerprint) +
      "\n\nTrust it only if orvel-station init printed the same fingerprint on the station.\n\n"
      "Yes trusts this station and opens the port: the tuner is asked to identify itself.";
  {
    TModalWatcher declines;
    form.openportclick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !declines.Boxes().empty(); }));
    EXPECT_EQ(declines.Boxes()[0].Text, question);
    EXPECT_EQ(declines.Boxes()[0].Icon, QMessageBox::Question);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.openport->isEnabled(); }));
    EXPECT_TRUE(form.ComboBox1->isEnabled());
    EXPECT_EQ(form.SerialPort->ConnectedPort(), spNone);
    EXPECT_EQ(TStationPins().Check(name, fingerprint).Verdict, TPinVerdict::Unknown);
  }
  for (const char* visit : {"asked", "known"}) {
    SCOPED_TRACE(visit);
    TModalWatcher trusts(QMessageBox::Yes);
    form.openportclick();
    // The probe is written and its timer runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Timer1->isActive(); }, 10000));
    ASSERT_TRUE(tuner.WaitFor("ATU?\r\n"));
    tuner.Write("ATU_KORAX\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.openport->Caption() == "ATU conn"; }));
    ASSERT_EQ(trusts.Boxes().size(), visit == std::string("asked") ? 1u : 0u);
    form.closeportclick();
  }
  EXPECT_EQ(TStationPins().Check(name, fingerprint).Verdict, TPinVerdict::Trusted);
}

// File > Add Station: the station is reached once, trusted on the operator's word, and only
// then listed, selected and opened, the tuner asked to identify itself; one that cannot be
// reached is reported and not listed.
TEST_F(Form1Test, AddStationListsAndOpensAStationOnceItAnswered) {
  struct TCase {
    std::string host;
    int port;
    bool tls;
    std::string name;
    bool listed;
    std::string problem;
    std::string address;
  };
  const TCase cases[] = {
      {"shack.local", 3002, true, "SHACK", false, "", "rfc2217+tls://shack.local:3002"},
      {"shack.local", 3002, false, "SHACK", false, "", "rfc2217://shack.local:3002"},
      {"::1", 4000, true, "LOOP-6", false, "", "rfc2217+tls://[::1]:4000"},
      {"", 3002, true, "SHACK", false, "Give the station's host name or address", ""},
      {"shack/x", 3002, true, "SHACK", false, "\"shack/x\" is no host name or address", ""},
      {"shack", 3002, true, "", false, "Give the station a name for the port list", ""},
      {"shack", 3002, true, "../X", false, "A port name is letters, digits and - _ . (not first)",
       ""},
      {"shack", 3002, true, "SHACK", true, "A port named SHACK is listed already", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.host + " " + c.name);
    EXPECT_EQ(TAddStationDialog::Check(c.host, c.port, c.name, c.listed), c.problem);
    if (c.problem.empty()) {
      EXPECT_EQ(TStationDirectory::Address(c.host, static_cast<unsigned>(c.port), c.tls),
                c.address);
    }
  }

  TTunerPty tuner;
  TTestCertificates files;
  TSer2Net station(tuner.DevicePath(), files.StationOptions("ca"));
  station.Start();
  TForm1& form = Start();
  const std::string entry = portsDir_ + "/SHACK";
  {
    TModalWatcher trusts(QMessageBox::Yes);
    // The trace names every connection made.
    TTrace::SetAreas("network");
    testing::internal::CaptureStderr();
    form.AddStation("SHACK", station.Address("rfc2217+tls"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ComboBox1->currentText() == "SHACK"; }, 10000));
    ASSERT_TRUE(tuner.WaitFor("ATU?\r\n"));
    TTrace::SetAreas("");
    const std::string trace = testing::internal::GetCapturedStderr();
    // One to see the certificate asked about, one after Yes that the window keeps open.
    const std::regex connect(": connect rfc2217\\+tls://");
    EXPECT_EQ(std::distance(std::sregex_iterator(trace.begin(), trace.end(), connect),
                            std::sregex_iterator()),
              2)
        << trace;
    ASSERT_EQ(trusts.Boxes().size(), 1u);
    EXPECT_EQ(trusts.Boxes()[0].Icon, QMessageBox::Question);
    // The question says what Yes does, and Yes did it.
    EXPECT_NE(trusts.Boxes()[0].Text.find("adds it to the port list as SHACK, then opens it"),
              std::string::npos)
        << trusts.Boxes()[0].Text;
    EXPECT_TRUE(form.Timer1->isActive());
  }
  std::ifstream written(entry);
  std::string line;
  EXPECT_TRUE(std::getline(written, line));
  EXPECT_EQ(line, station.Address("rfc2217+tls"));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(entry)));
  EXPECT_EQ(form.SerialPort->DevicePathOf("SHACK"), station.Address("rfc2217+tls"));
  form.closeportclick();

  TModalWatcher reports;
  const std::string nobody = "rfc2217+tls://127.0.0.1:" + std::to_string(FreeLocalPort());
  form.AddStation("NOBODY", nobody);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.Boxes().empty(); }, 10000));
  EXPECT_EQ(reports.Boxes()[0].Text, "Cannot connect to " + nobody + ". Connection refused.");
  EXPECT_FALSE(std::filesystem::exists(portsDir_ + "/NOBODY"));
  EXPECT_EQ(form.ComboBox1->currentText(), "SHACK");
}

// The dialog stays open with the reason when the station cannot be reached or trusted, so that
// nothing is typed again; a plain station that answers is listed without a question and the
// dialog closes.
TEST_F(Form1Test, AddStationDialogStaysOpenUntilTheStationAnswers) {
  TTunerPty tuner, tlsTuner, strictTuner;
  TSer2Net station(tuner.DevicePath());
  station.Start();
  TTestCertificates files;
  TSer2Net tlsStation(tlsTuner.DevicePath(), files.StationOptions("ca"));
  tlsStation.Start();
  // A station trusted already that admits only the operators it allows, of whom this is none.
  TSer2Net strict(strictTuner.DevicePath(), files.StationOptions("ca") + ",clientauth",
                  files.File("auth"));
  strict.Start();
  std::string previous, reason;
  ASSERT_TRUE(TStationPins().Pin("127.0.0.1:" + std::to_string(strict.Port()),
                                 CertificateFingerprint(files.File("ca.pem")), previous, reason));
  TForm1& form = Start();
  // The trusted stations' file becomes a link while the question is shown.
  const std::string pins = TStationPins().File();
  form.AskToTrustStation = [&](const ESerialPortException&) {
    std::filesystem::remove(pins);
    std::filesystem::create_symlink("/dev/null", pins);
    return true;
  };
  std::vector<std::string> boxes;
  SetUserActionErrorReporter([&](const std::string& message) { boxes.push_back(message); });
  const unsigned nobody = FreeLocalPort();
  const struct {
    unsigned port;
    bool tls;
    std::string problem;
  } refused[] = {
      {nobody, false,
       "Cannot connect to rfc2217://127.0.0.1:" + std::to_string(nobody) + ". Connection refused."},
      {strict.Port(), true,
       "Cannot connect to rfc2217+tls://127.0.0.1:" + std::to_string(strict.Port()) +
           ". Client certificate required: have the station allow yours with\n  orvel "
           "--operator-certificate | ssh 127.0.0.1 sudo orvel-station allow -\nand connect again."},
      {tlsStation.Port(), true,
       pins + " is a symbolic link, not a file of its own: remove the link."},
  };
  bool checked = false;
  // Focus is where the operator hears the problem: on the field it is about, which it describes.
  const auto told = [](QWidget* field, const std::string& problem) {
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description),
              FromCp1252(problem));
  };
  // The operator's own link, its adapter unplugged: not listed, yet its name is taken.
  std::filesystem::create_symlink("/dev/ttyUSB7", portsDir_ + "/tuner");
  auto fill = [&](TAddStationDialog* dialog) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->Problem)->role(),
              QAccessible::Notification);
    dialog->Host->setText("127.0.0.1");
    dialog->AddButton->setFocus();
    QTest::keyClick(dialog->AddButton, Qt::Key_Space);
    told(dialog->Name, "Give the station a name for the port list.");
    dialog->Port->setValue(static_cast<int>(nobody));
    dialog->Tls->setChecked(false);
    dialog->Name->setText("TUNER");
    dialog->AddButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->AddButton->isEnabled(); }, 10000));
    told(dialog->Name, "TUNER is taken by " + portsDir_ +
                           "/tuner in the port directory, which Orvel leaves as it is: give the "
                           "station another name.");
    dialog->Name->setText("SHACK");
    for (const auto& r : refused) {
      dialog->Port->setValue(static_cast<int>(r.port));
      dialog->Tls->setChecked(r.tls);
      dialog->AddButton->setFocus();
      QTest::keyClick(dialog->AddButton, Qt::Key_Space);
      EXPECT_EQ(QApplication::focusWidget(), dialog->Problem) << "while the station is reached";
      ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->AddButton->isEnabled(); }, 10000))
          << r.problem;
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(dialog->Problem->text().toStdString(), r.problem);
      EXPECT_TRUE(QTest::qWaitFor([&] {
        return dialog->Problem->height() >=
               dialog->Problem->heightForWidth(dialog->Problem->width());
      })) << "the problem is shown whole";
      told(dialog->Host, r.problem);
      EXPECT_FALSE(std::filesystem::exists(portsDir_ + "/SHACK"));
    }
    // Only the port and TLS change; the rest stays as typed.
    dialog->Port->setValue(static_cast<int>(station.Port()));
    dialog->Tls->setChecked(false);
    dialog->AddButton->click();
    checked = true;
  };
  QTimer::singleShot(0, &form, [&] {
    auto* dialog = dynamic_cast<TAddStationDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    fill(dialog);
    // A failed check above must not leave the test waiting on the dialog.
    if (!checked) dialog->reject();
  });
  form.AddStation1Click();
  InstallErrorDisplay();
  ASSERT_TRUE(checked);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(form.ComboBox1->currentText(), "SHACK");
  EXPECT_EQ(std::filesystem::read_symlink(portsDir_ + "/tuner"), "/dev/ttyUSB7");
  ASSERT_TRUE(tuner.WaitFor("ATU?\r\n"));
  // The only control enabled then holds the focus and says the station opened.
  EXPECT_EQ(form.focusWidget(), form.closeport);
  EXPECT_TRUE(form.closeport->accessibleDescription().startsWith("Closes the port of SHACK"))
      << form.closeport->accessibleDescription().toStdString();
  // A chunk heard in a later second is said with no key pressed and no control touched.
  const QString opened = form.closeport->accessibleDescription();
  const QString second = QTime::currentTime().toString("HH:mm:ss");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QTime::currentTime().toString("HH:mm:ss") != second; }));
  tuner.Write("FWD: 120\r\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.closeport->accessibleDescription() != opened; }));
  form.closeportclick();
}

// The buttons keep what they showed before the failed open, whatever was tried before it.
TEST_F(Form1Test, OpenFailureShowsTheReasonAndLeavesThePortListOpen) {
  // A listed port whose device is no terminal: it opens, but refuses the line settings.
  std::filesystem::create_symlink("/dev/null", portsDir_ + "/COM2");
  TDeafListener mute(false);
  struct TCase {
    const char* name;
    std::function<void(TForm1&)> before;
    const char* openCaption;
    bool closeEnabled;
  };
  const TCase cases[] = {
      {"at start", [](TForm1&) {}, "Open Port", true},
      {"after a station that never answered was given up",
       [&](TForm1& form) {
         ASSERT_TRUE(form.SelectPort("rfc2217://127.0.0.1:" + std::to_string(mute.Port())));
         form.openportclick();
         form.closeportclick();
         ASSERT_TRUE(form.SelectPort("COM2"));
       },
       "Open port", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TForm1& form = Start("COM2");
    c.before(form);
    TModalWatcher watcher;
    EXPECT_FALSE(RunUserAction([&] { form.openportclick(); }));
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    EXPECT_EQ(watcher.Boxes()[0].Text.rfind("Cannot connect to COM2. ", 0), 0u)
        << watcher.Boxes()[0].Text;
    EXPECT_EQ(watcher.Boxes()[0].Text.back(), '.');
    EXPECT_TRUE(form.ComboBox1->isEnabled()) << "another port can be picked";
    EXPECT_EQ(form.openport->Caption().toStdString(), c.openCaption);
    EXPECT_TRUE(form.openport->isEnabled());
    EXPECT_EQ(form.closeport->isEnabled(), c.closeEnabled);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.SerialPort->ConnectedPort(), spNone);
  }
}

// Every state the operator can reach by clicks and by what the tuner and the port do leaves a
// way to pick a port and open it: no sequence locks the window up.
TEST_F(Form1Test, NoSequenceOfEventsLeadsToADeadEnd) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  const std::string notATerminal = dir_.filePath("plain-file").toStdString();
  std::ofstream(notATerminal) << "";
  std::filesystem::create_symlink(notATerminal, portsDir_ + "/COM2");
  TModalWatcher watcher;

  struct Event {
    const char* name;
    std::function<bool(TForm1&)> possible;
    std::function<void(TForm1&)> run;
  };
  auto portOpen = [](TForm1& f) { return f.SerialPort->ConnectedPort() != spNone; };
  const std::vector<Event> events = {
      {"pick COM7", [](TForm1& f) { return f.ComboBox1->isEnabled(); },
       [](TForm1& f) { f.SelectPort("COM7"); }},
      {"pick the failing COM2", [](TForm1& f) { return f.ComboBox1->isEnabled(); },
       [](TForm1& f) { f.SelectPort("COM2"); }},
      {"click Open Port", [](TForm1& f) { return f.openport->isEnabled(); },
       [](TForm1& f) { QTest::mouseClick(f.openport, Qt::LeftButton); }},
      {"click Close Port", [](TForm1& f) { return f.closeport->isEnabled(); },
       [](TForm1& f) { QTest::mouseClick(f.closeport, Qt::LeftButton); }},
      {"tuner identifies", [&](TForm1& f) { return portOpen(f) && !f.AtuConnected(); },
       [&](TForm1& f) {
         tuner.Write("ATU_KORAX\r\n");
         ASSERT_TRUE(QTest::qWaitFor([&] { return f.AtuConnected(); }, 3000));
       }},
      {"probe time-out", [](TForm1& f) { return f.Timer1->isActive(); },
       [](TForm1& f) {
         for (int tick = 0; tick < 11; ++tick) f.Timer1Timer();
       }},
      {"port fault", portOpen, [](TForm1& f) { f.SerialPortFault(f.SerialPort.get(), spNone); }},
  };
  auto observe = [](TForm1& f) {
    return QString("list %1 %2, open %3 %4 \"%5\", close %6 %7, timer %8, port %9, identified %10")
        .arg(f.ComboBox1->isEnabled() ? "on" : "off", f.ComboBox1->currentText(),
             f.openport->isEnabled() ? "on" : "off", f.openport->Down() ? "down" : "up",
             f.openport->Caption(), f.closeport->isEnabled() ? "on" : "off",
             f.closeport->Down() ? "down" : "up", f.Timer1->isActive() ? "on" : "off",
             f.SerialPort->ConnectedPort() != spNone ? "open" : "closed",
             f.AtuConnected() ? "yes" : "no")
        .toStdString();
  };
  auto canPickAndOpen = [](TForm1& f) {
    return f.ComboBox1->isEnabled() && f.openport->isEnabled();
  };

  // Breadth first over the observable states, each reached again from a fresh window.
  std::map<std::string, std::vector<int>> pathTo;
  std::map<std::string, std::set<std::string>> next;
  std::set<std::string> good;
  std::vector<std::string> queue;
  auto replay = [&](const std::vector<int>& path) -> TForm1& {
    form2_.reset();
    form1_.reset();
    TForm1& f = Start("COM7");
    for (int e : path) events[e].run(f);
    return f;
  };
  {
    TForm1& f = replay({});
    const std::string start = observe(f);
    pathTo[start] = {};
    queue.push_back(start);
  }
  for (std::size_t i = 0; i < queue.size() && i < 40; ++i) {
    const std::string state = queue[i];
    for (std::size_t e = 0; e < events.size(); ++e) {
      TForm1& f = replay(pathTo[state]);
      if (canPickAndOpen(f)) good.insert(state);
      if (!events[e].possible(f)) continue;
      events[e].run(f);
      if (HasFatalFailure()) return;
      const std::string reached = observe(f);
      next[state].insert(reached);
      if (!pathTo.count(reached)) {
        pathTo[reached] = pathTo[state];
        pathTo[reached].push_back(static_cast<int>(e));
        queue.push_back(reached);
      }
    }
  }
  ASSERT_LT(queue.size(), 40u) << "the window has more states than expected";
  // A state is fine when a state that lets the operator pick and open a port can be reached.
  std::set<std::string> fine = good;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [state, targets] : next) {
      if (fine.count(state)) continue;
      for (const std::string& target : targets) {
        if (fine.count(target)) {
          fine.insert(state);
          grew = true;
          break;
        }
      }
    }
  }
  for (const std::string& state : queue) {
    std::string path;
    for (int e : pathTo[state]) path += std::string(events[e].name) + "; ";
    EXPECT_TRUE(fine.count(state)) << "dead end: " << state << "\nreached by: " << path;
  }
  EXPECT_GE(queue.size(), 6u) << "the exploration reached too few states";
}

TEST_F(Form1Test, ProbeTimeOutOnTheEleventhTick) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM3");
  TForm1& form = Start("COM3");
  form.openportclick();
  ASSERT_TRUE(tuner.WaitFor("ATU?\r\n"));
  TModalWatcher watcher;
  for (int tick = 1; tick <= 10; ++tick) form.Timer1Timer();
  EXPECT_EQ(form.ProbeTicks(), 10);
  EXPECT_TRUE(watcher.Boxes().empty());
  EXPECT_EQ(tuner.Drain(100), "") << "the ticks do not repeat the probe";
  form.Timer1Timer();
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  EXPECT_EQ(watcher.Boxes()[0].Title, "Error");
  EXPECT_EQ(watcher.Boxes()[0].Text, "Sorry, ATU not found on COM3");
  EXPECT_EQ(watcher.Boxes()[0].Icon, QMessageBox::Critical);
  ExpectState(form,
              {"closed after the time-out", true, true, false, "Open port", false, false, false});
  EXPECT_EQ(form.SerialPort->ConnectedPort(), spNone);
}

TEST_F(Form1Test, CloseAndReopenAppliesStatusAtOnce) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start("COM7");
  Connect(form, tuner);
  form.closeportclick();
  form.closeport->SetDown(!form.closeport->Down());
  ExpectState(form, {"closed by the operator", true, true, false, "Open port", false, true, false});
  tuner.Received().clear();
  form.openportclick();
  ASSERT_TRUE(tuner.WaitFor("ATU?\r\n"));
  tuner.Write("GREEN: ON\r\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.GreenLED->Value(); }, 3000));
}

TEST_F(Form1Test, VanishedPortClosesSilently) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start("COM7");
  Connect(form, tuner);
  TModalWatcher watcher;
  std::filesystem::remove(portsDir_ + "/COM7");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.SerialPort->ConnectedPort() == spNone; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.openport->isEnabled(); }, 3000));
  ExpectState(form, {"closed by a fault", true, true, false, "Open port", false, false, false});
  EXPECT_TRUE(watcher.Boxes().empty());
}

TEST_F(Form1Test, ReceiveHandlerLetsAClosePortClickRun) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start("COM7");
  Connect(form, tuner);
  // The operator closes the port while a long chunk is half handled: no freeze, and the rest
  // of the chunk is still logged.
  bool clicked = false;
  QObject::connect(form.Timer2, &QTimer::timeout, &form, [&] {
    if (!clicked && form.SerialPort->ConnectedPort() != spNone && Log().size() > 3) {
      clicked = true;
      form.closeportclick();
    }
  });
  form.Timer2->start(1);
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += "SWR: 1" + std::to_string(i % 10) + "\r\n";
  tuner.Write(burst);
  ASSERT_TRUE(QTest::qWaitFor([&] { return clicked; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.SerialPort->ConnectedPort() == spNone; }, 3000));
  EXPECT_TRUE(form.ComboBox1->isEnabled());
}

TEST_F(Form1Test, PortListRefreshAndMonitorShortcuts) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start();
  TTunerPty second;
  second.LinkAs(portsDir_, "COM8");
  const int before = form.ComboBox1->count();
  form.ComboBox1DblClick();
  EXPECT_EQ(form.ComboBox1->count(), before + 1);
  EXPECT_EQ(form.ComboBox1->currentIndex(), -1);

  // The keypad minus key is known by Qt's key with the keypad flag, or by its key code 82 whatever
  // symbol the keyboard map gives it (XF86Prev_VMode with Ctrl+Alt: no Qt key, no keypad flag).
  const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
  struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode;
    bool shows;
  };
  const KeyCase keys[] = {
      {"keypad minus", Qt::Key_Minus, ctrlAlt | Qt::KeypadModifier, 0, true},
      {"keypad minus by its key code", Qt::Key_Minus, ctrlAlt | Qt::KeypadModifier, 82, true},
      {"XF86Prev_VMode on the keypad minus key", Qt::Key_unknown, ctrlAlt, 82, true},
      {"with Shift", Qt::Key_Minus, ctrlAlt | Qt::ShiftModifier | Qt::KeypadModifier, 0, false},
      {"key code 82 with Shift", Qt::Key_unknown, ctrlAlt | Qt::ShiftModifier, 82, false},
      {"key code 82 with Ctrl only", Qt::Key_unknown, Qt::ControlModifier, 82, false},
      {"main minus key", Qt::Key_Minus, ctrlAlt, 20, false},
  };
  for (const KeyCase& c : keys) {
    SCOPED_TRACE(c.name);
    TModalWatcher watcher;
    EXPECT_EQ(form.FormKeyDown(c.key, c.modifiers, c.scanCode), c.shows);
    ASSERT_EQ(watcher.Boxes().size(), c.shows ? 1u : 0u);
    if (c.shows) {
      EXPECT_EQ(watcher.Boxes()[0].Title, "Port Monitor") << "shown modally";
    }
  }
  EXPECT_FALSE(form2_->isVisible());

  EXPECT_FALSE(form.ComboBox1KeyDown(Qt::Key_Space, Qt::ControlModifier));
  EXPECT_TRUE(form.ComboBox1KeyDown(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier));
  EXPECT_TRUE(form2_->isVisible());
  EXPECT_FALSE(form2_->isModal());
  form2_->hide();

  QTest::mouseClick(form.rxLED, Qt::LeftButton);
  EXPECT_TRUE(form2_->isVisible());
}

TEST_F(Form1Test, ListedNameOtherThanComOpensItsOwnDevice) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "tuner");
  TForm1& form = Start("TUNER");
  form.openportclick();
  EXPECT_TRUE(tuner.WaitFor("ATU?\r\n")) << "the listed name, not the design's custom name vcom1";
  EXPECT_EQ(form.SerialPort->ConnectedPort(), spCustom);
}

TEST_F(Form1Test, ExitClosesThePort) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start("COM7");
  Connect(form, tuner);
  form.Exit1Click();
  EXPECT_EQ(form.SerialPort->ConnectedPort(), spNone);
}

TEST_F(Form1Test, AboutBox) {
  TForm1& form = Start();
  TModalWatcher watcher;
  form.About1Click();
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  EXPECT_EQ(watcher.Boxes()[0].Title, "About...");
  EXPECT_EQ(watcher.Boxes()[0].Icon, QMessageBox::Information);
  EXPECT_NE(watcher.Boxes()[0].Text.find("1.2 kW"), std::string::npos);
  EXPECT_NE(watcher.Boxes()[0].Text.find("Version " ORVEL_VERSION), std::string::npos);
}

TEST_F(Form1Test, MenuTree) {
  TForm1& form = Start();
  QStringList bar;
  for (QAction* action : form.menuBar()->actions()) bar << action->text();
  EXPECT_EQ(bar, QStringList({"File", "Setup", "About"}));
  QStringList file;
  for (QAction* action : form.File1->actions())
    file << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(file,
            QStringList({"Port Monitor", "Add Station...", "Rename Station...", "Remove Station...",
                         "Forget Station's Certificate...", "-", "Exit"}));
  QStringList setup;
  for (QAction* action : form.Setup1->actions())
    setup << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(setup, QStringList({"SWR min", "Reconnect Automatically", "-", "Memory Clear"}));
  QStringList swr;
  for (QAction* action : form.SWRmin1->actions()) {
    swr << action->text();
    EXPECT_TRUE(action->isCheckable());
    EXPECT_FALSE(action->isChecked());
  }
  EXPECT_EQ(swr, QStringList({"1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7"}));
}

// Every caption of the design fits its control's design width in the font that is actually
// used, whatever caption Open Port shows and with the longest port name in the list.
TEST_F(Form1Test, CaptionsFitTheirControls) {
  TTunerPty com251;
  com251.LinkAs(portsDir_, "COM251");
  TForm1& form = Start("COM251");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  struct LabelCase {
    QLabel* label;
    const char* caption;
    int width, height;
  };
  const LabelCase labels[] = {
      {form.Label5, "SWR:", 49, 20},   {form.Label1, "L:", 18, 20},
      {form.Label2, "C:", 20, 20},     {form.Label6, "FWD:", 44, 20},
      {form.Label3, "1.8", 26, 20},    {form.Label4, "Label4", 57, 20},
      {form.Label8, "Label8", 57, 20}, {form.Label7, "Label7", 50, 20},
      {form.Label12, "TxD", 20, 13},   {form.Label11, "RxD", 21, 13},
  };
  for (const LabelCase& c : labels) {
    SCOPED_TRACE(c.caption);
    const QFontMetrics metrics(c.label->font());
    EXPECT_LE(metrics.horizontalAdvance(c.caption), c.width)
        << QFontInfo(c.label->font()).family().toStdString();
    EXPECT_LE(metrics.height(), c.height);
  }
  struct ButtonCase {
    TColorButton* button;
    const char* caption;
    int width;
  };
  const ButtonCase buttons[] = {
      {form.tune1, "TUNE", 52},
      {form.openport, "Open Port", 65},
      {form.openport, "Connecting...", 65},
      {form.openport, "ATU conn", 65},
      {form.openport, "Open port", 65},
      {form.closeport, "Close Port", 65},
  };
  for (const ButtonCase& c : buttons) {
    SCOPED_TRACE(c.caption);
    c.button->SetCaption(c.caption);
    const QFontMetrics metrics(c.button->font());
    EXPECT_LE(metrics.horizontalAdvance(c.caption) + 2 * c.button->MarginHorizontal(), c.width)
        << QFontInfo(c.button->font()).family().toStdString();
    EXPECT_EQ(c.button->width(), c.width) << "the button keeps its design width";
  }
  // The port list's text field: QLineEdit keeps two pixels clear on each side of its text.
  ASSERT_EQ(form.ComboBox1->currentText(), "COM251");
  const QLineEdit* field = form.ComboBox1->lineEdit();
  EXPECT_LE(QFontMetrics(field->font()).horizontalAdvance("COM251"),
            field->contentsRect().width() - 4);
}

// The menu bar is not one of the window's purple controls: it keeps the desktop's menu font and
// colours, and so do its menus.
TEST_F(Form1Test, MenuBarKeepsThePlatformsFontAndColours) {
  TForm1& form = Start();
  QMenuBar* bar = form.menuBar();
  EXPECT_EQ(bar->font(), QApplication::font(bar));
  EXPECT_NE(bar->font(), form.font());
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::Window}) {
    EXPECT_EQ(bar->palette().color(role), QApplication::palette(bar).color(role)) << role;
  }
  EXPECT_NE(bar->palette().color(QPalette::ButtonText), QColor(0x80, 0x00, 0x80));
  EXPECT_EQ(form.File1->font(), QApplication::font(form.File1));
  EXPECT_EQ(form.File1->palette().color(QPalette::ButtonText),
            QApplication::palette(form.File1).color(QPalette::ButtonText));
}

// What the tuner sends is shown as it is: "<h1>9" is five characters, not a large 9.
TEST_F(Form1Test, ReceivedTextIsNeverMarkup) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start("COM7");
  Connect(form, tuner);
  form.Label7->show();
  tuner.Write("FWD: <h1>9\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Label7->text() == "<h1>9"; }, 3000));
  const QFontMetrics metrics(form.Label7->font());
  EXPECT_LE(form.Label7->sizeHint().height(), 20) << "one line of the label's own font";
  EXPECT_GE(form.Label7->sizeHint().width(), metrics.horizontalAdvance("<h1>9"));
  for (QLabel* label : form.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  // A port name reaches a message box too: the probe time-out names the port.
  TTunerPty markup;
  markup.LinkAs(portsDir_, "<i>x");
  form.closeportclick();
  form.ComboBox1DblClick();
  ASSERT_TRUE(form.SelectPort("<i>x"));
  const QString listed = form.ComboBox1->currentText();
  form.openportclick();
  TModalWatcher watcher;
  for (int tick = 0; tick < 11; ++tick) form.Timer1Timer();
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  EXPECT_EQ(watcher.Boxes()[0].Text, "Sorry, ATU not found on " + listed.toStdString());
  EXPECT_EQ(watcher.Boxes()[0].Format, Qt::PlainText);
}

// Descends the accessible tree to the first object with this role and name.
QAccessibleInterface* FindAccessible(QAccessibleInterface* root, QAccessible::Role role,
                                     const QString& name) {
  if (root == nullptr || (root->role() == role && root->text(QAccessible::Name) == name)) {
    return root;
  }
  for (int i = 0; i < root->childCount(); ++i) {
    if (QAccessibleInterface* found = FindAccessible(root->child(i), role, name)) return found;
  }
  return nullptr;
}

// What a screen reader finds on the connected window after a status report, and TUNE pressed
// through its action.
TEST_F(Form1Test, AccessibleRolesNamesStatesAndThePressAction) {
  TTunerPty tuner;
  tuner.LinkAs(portsDir_, "COM7");
  TForm1& form = Start("COM7");
  const auto accessible = [](QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(iface, nullptr);
    return iface;
  };
  EXPECT_EQ(accessible(form.Label3)->text(QAccessible::Name), "SWR no reading");
  Connect(form, tuner);
  tuner.Write(
      "SWR: 255\r\nEND_L: 00010000\r\nEND_C: 00011101\r\nGREEN: ON\r\nSWRmin: 13\r\n"
      "FWD: 123\r\n"
      "K: 1\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Image1->isHidden(); }, 3000));

  struct Expected {
    QObject* object;
    QAccessible::Role role;
    QString name;
    QString description;
  };
  const QString point = QLocale::system().decimalPoint();
  const Expected table[] = {
      {form.tune1, QAccessible::Button, "TUNE",
       "Starts a tuning cycle; pressed while the tuner tunes"},
      {form.openport, QAccessible::Button, "ATU conn",
       "Opens the selected port and waits for the tuner to identify itself"},
      {form.closeport, QAccessible::Button, "Close Port", "Closes the port"},
      {form.YellowLED, QAccessible::Graphic, "Yellow lamp", "Tuning: unlit"},
      {form.RedLed, QAccessible::Graphic, "Red lamp", "Tuning failed: unlit"},
      {form.GreenLED, QAccessible::Graphic, "Green lamp", "Tuned: lit"},
      {form.Label3, QAccessible::StaticText, "SWR unknown", ""},
      {form.Label4, QAccessible::StaticText, "L 0" + point + "64 \u00B5H", ""},
      {form.Label8, QAccessible::StaticText, "C 145 pF", ""},
      {form.Label7, QAccessible::StaticText, "FWD 123", ""},
      {form.Image1, QAccessible::Graphic,
       "L-network with the coil first and the capacitor on the right", ""},
      {form.Image0, QAccessible::Graphic,
       "L-network with the capacitor on the left, ahead of the coil", ""},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.name.toStdString());
    QAccessibleInterface* iface = accessible(e.object);
    EXPECT_EQ(iface->role(), e.role);
    EXPECT_EQ(iface->text(QAccessible::Name), e.name);
    EXPECT_EQ(iface->text(QAccessible::Description), e.description);
  }
  EXPECT_TRUE(accessible(form.GreenLED)->state().checked);
  EXPECT_FALSE(accessible(form.RedLed)->state().checked);
  EXPECT_FALSE(accessible(form.closeport)->state().pressed);
  EXPECT_TRUE(accessible(form.Image0)->state().invisible);

  QAccessibleInterface* item =
      FindAccessible(accessible(form.ComboBox1), QAccessible::ListItem, "COM7");
  ASSERT_NE(item, nullptr) << "the port list's item";
  EXPECT_EQ(item->text(QAccessible::Description).toStdString(), tuner.DevicePath());

  for (QAction* action : form.SWRmin1->actions()) {
    QAccessibleInterface* entry =
        FindAccessible(accessible(form.SWRmin1), QAccessible::MenuItem, action->text());
    ASSERT_NE(entry, nullptr) << action->text().toStdString();
    EXPECT_TRUE(entry->state().checkable);
    EXPECT_EQ(entry->state().checked, action == form.SWR13) << action->text().toStdString();
  }

  for (QAction* action : {form.RenameStation1, form.RemoveStation1}) {
    QAccessibleInterface* entry =
        FindAccessible(accessible(form.File1), QAccessible::MenuItem, action->text());
    ASSERT_NE(entry, nullptr) << action->text().toStdString();
    EXPECT_TRUE(entry->state().disabled);
    EXPECT_EQ(entry->text(QAccessible::Description), action->statusTip());
    EXPECT_EQ(action->statusTip(),
              "Close the port first: the port list is locked while a port is open");
  }

  tuner.Received().clear();
  accessible(form.tune1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(tuner.WaitFor("TUNE ON\r\n"));
  EXPECT_EQ(Log().back(), "- TUNE ON");
  EXPECT_TRUE(form.tune1->Down()) << "the latch toggles as after a click";
}

// The Add Station dialog read and walked from the keyboard: an example is said as one, never as
// the field's value, and a mnemonic takes the operator to each control.
TEST_F(Form1Test, AddStationDialogReadsExamplesAsExamplesAndHasMnemonics) {
  TForm1& form = Start();
  bool checked = false;
  QTimer::singleShot(0, &form, [&] {
    auto* dialog = dynamic_cast<TAddStationDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    const struct {
      QWidget* control;
      QString name, description, accelerator;
    } controls[] = {
        {dialog->Host, "Host:", "For example shack.local or 192.168.1.5", "Alt+H"},
        {dialog->Port, "Port:", "", "Alt+P"},
        {dialog->Tls, dialog->Tls->text().remove('&'), "", "Alt+T"},
        {dialog->Name, "Name in the port list:", "For example SHACK", "Alt+N"},
        // Qt says the default button's Enter; its mnemonic is checked below.
        {dialog->AddButton, "Add and Open", "", "Enter"},
    };
    EXPECT_EQ(QKeySequence::mnemonic(dialog->AddButton->text()), QKeySequence("Alt+A"));
    for (const auto& c : controls) {
      SCOPED_TRACE(c.name.toStdString());
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.control);
      EXPECT_EQ(iface->text(QAccessible::Name), c.name);
      EXPECT_EQ(iface->text(QAccessible::Description), c.description);
      EXPECT_EQ(iface->text(QAccessible::Accelerator), c.accelerator);
    }
    dialog->reject();
    checked = true;
  });
  form.AddStation1Click();
  EXPECT_TRUE(checked);
}

// One station found: the list taken from the keyboard picks it, selected, and its item says what
// the pick fills in, which is otherwise filled in silently.
TEST_F(Form1Test, AddStationsOnlyFoundStationIsPickedAsTheListTakesFocus) {
  TForm1& form = Start();
  bool checked = false;
  QTimer::singleShot(0, &form, [&] {
    auto* dialog = dynamic_cast<TAddStationDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // What this network announces is not the test's.
    dialog->Browser->OnChange = nullptr;
    dialog->ShowFound({{"shack", "shack.local", 3002, true, {"192.0.2.5"}}},
                      TStationBrowser::TState::Settled, "");
    EXPECT_EQ(dialog->Search->text(), "Found on this network: shack.");
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    dialog->Host->setFocus();
    QTest::keyClick(dialog->Host, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog->Found);
    ASSERT_EQ(dialog->Found->count(), 1);
    EXPECT_TRUE(dialog->Found->item(0)->isSelected());
    EXPECT_EQ(dialog->Name->text(), "SHACK");
    QAccessibleInterface* item =
        FindAccessible(QAccessible::queryAccessibleInterface(dialog->Found), QAccessible::ListItem,
                       dialog->Found->item(0)->text());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(QAccessible::Description),
              "Fills in host " + dialog->Host->text() + ", port 3002, TLS, name SHACK");
    dialog->reject();
    checked = true;
  });
  form.AddStation1Click();
  EXPECT_TRUE(checked);
}

// A found station's name is suggested as the port list shows it whole; a longer name typed is
// said to be so beside the field.
TEST_F(Form1Test, AddStationSuggestsNamesThatThePortListShowsWhole) {
  TForm1& form = Start();
  form.show();
  const QLineEdit* field = form.ComboBox1->lineEdit();
  QTimer::singleShot(0, &form, [&] {
    auto* dialog = dynamic_cast<TAddStationDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->Pick({"nc-shack-mast", "nc-shack.local", 45302, true, {}});
    const QString name = dialog->Name->text();
    // QLineEdit keeps two pixels clear on each side of its text.
    EXPECT_LE(field->fontMetrics().horizontalAdvance(name), field->contentsRect().width() - 4);
    EXPECT_TRUE(QString("NC-SHACK-MAST").startsWith(name)) << name.toStdString();
    EXPECT_FALSE(dialog->NameFit->isVisible());
    QTest::keyClicks(dialog->Name, "-MAST");
    EXPECT_TRUE(dialog->NameFit->isVisible());
    EXPECT_EQ(dialog->NameFit->text(),
              "Longer than the port list shows; its tooltip shows the whole name.");
    dialog->reject();
  });
  form.AddStation1Click();
}

// The Remove and Forget questions never break a station's address, however their box wraps.
TEST_F(Form1Test, StationQuestionsKeepTheAddressWhole) {
  const QString address = "rfc2217+tls://nc-shack-north-mast.local:45302";
  std::string reason;
  ASSERT_TRUE(TStationDirectory().Add("nc-shack", address.toStdString(), reason)) << reason;
  TForm1& form = Start("NC-SHACK");
  for (void (TForm1::*handler)() : {&TForm1::RemoveStation1Click, &TForm1::ForgetStation1Click}) {
    QTimer::singleShot(0, &form, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
      const QStringList lines = label->text().split('\n').filter(address);
      ASSERT_EQ(lines.size(), 1) << label->text().toStdString();
      EXPECT_LE(label->fontMetrics().horizontalAdvance(lines[0]), label->contentsRect().width());
      box->reject();
    });
    (form.*handler)();
  }
}

TEST(ErrorDisplayTest, FullStopIsAddedOnce) {
  EXPECT_EQ(ErrorText("Cannot create file PortMonitor.txt"), "Cannot create file PortMonitor.txt.");
  EXPECT_EQ(ErrorText("COM3 is not open. Serial port is not connected."),
            "COM3 is not open. Serial port is not connected.");
  EXPECT_EQ(ErrorText("Cannot connect to X\xB5. Busy"), "Cannot connect to X\u00B5. Busy.");
}

}  // namespace
