// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Orvel developers
// The stations of the port directory: listed with their trust and what Orvel wrote; renamed,
// removed and a certificate forgotten (refusals: the command-line test).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/AddStationDialog.h"
#include "app/StationDirectory.h"
#include "station/StationPins.h"

namespace {

const std::string kFingerprint =
    "3A:5F:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:01:23:45:67:89:AB:CD:EF:10:32:54:76:"
    "98:BA";

class StationDirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    ports_ = dir_.filePath("ports").toStdString();
    std::filesystem::create_directories(ports_);
    ::setenv("ORVEL_PORTS_DIR", ports_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir_.filePath("config").toLocal8Bit().constData(), 1);
    std::ofstream(ports_ + "/hand") << "rfc2217+tls://hand.example:3002?key=/k/secret.pem\n";
    // Written by hand with a password, which the address type refuses: listed, never shown.
    std::ofstream(ports_ + "/pw1") << "rfc2217://operator:s3cretPW@shack.local:3002\n";
    std::ofstream(ports_ + "/pw2") << "rfc2217://op:pa?ss@shack.local:3003\n";
    std::string reason;
    ASSERT_TRUE(TStationDirectory().Add("shack", "rfc2217+tls://shack.local:3002", reason))
        << reason;
    ASSERT_TRUE(TStationDirectory().Add("attic", "rfc2217://10.0.0.7:4000", reason)) << reason;
    std::string previous;
    ASSERT_TRUE(TStationPins().Pin("shack.local:3002", kFingerprint, previous, reason)) << reason;
  }

  TStationEntry Entry(const std::string& name) {
    TStationEntry entry;
    std::string reason;
    EXPECT_TRUE(TStationDirectory().Find(name, entry, reason)) << reason;
    return entry;
  }

  QTemporaryDir dir_;
  std::string ports_;
};

TEST_F(StationDirectoryTest, ListsEveryStationWithWhatIsTrusted) {
  std::vector<TStationEntry> entries;
  std::string reason;
  ASSERT_TRUE(TStationDirectory().Entries(entries, reason)) << reason;
  ASSERT_EQ(entries.size(), 5u);
  const struct {
    const char* name;
    const char* description;
    bool madeByOrvel;
  } rows[] = {
      {"ATTIC", "ATTIC\nrfc2217://10.0.0.7:4000\nNot encrypted (no TLS)", true},
      // The key's file is never shown, nor anything else after the station.
      {"HAND", "HAND\nrfc2217+tls://hand.example:3002\nTLS, certificate not trusted yet", false},
      {"PW1", "PW1\nrfc2217://shack.local:3002\nNot encrypted (no TLS)", false},
      {"PW2", "PW2\nrfc2217://shack.local:3003\nNot encrypted (no TLS)", false},
      {"SHACK", "SHACK\nrfc2217+tls://shack.local:3002\nTLS, certificate 3A:5F:00:11:22:33:44:55",
       true},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(entries[i].Name, rows[i].name);
    EXPECT_EQ(StationDescription(entries[i]), rows[i].description);
    EXPECT_EQ(entries[i].MadeByOrvel, rows[i].madeByOrvel) << rows[i].name;
  }
  EXPECT_EQ(
      StationDescription(entries[4], "Open, last heard at 12:00:01"),
      "SHACK\nrfc2217+tls://shack.local:3002\nTLS, certificate 3A:5F:00:11:22:33:44:55\nOpen, "
      "last heard at 12:00:01");
}

TEST_F(StationDirectoryTest, RenamesRemovesAndForgets) {
  std::string reason;
  ASSERT_TRUE(TStationDirectory().Rename("shack", "Mast-Top", reason)) << reason;
  // The port list, which reads only the first line, finds the station under its new name.
  std::ifstream renamed(ports_ + "/Mast-Top");
  std::string line;
  std::getline(renamed, line);
  EXPECT_EQ(line, "rfc2217+tls://shack.local:3002");
  EXPECT_EQ(Entry("MAST-TOP").Pinned, kFingerprint);

  ASSERT_TRUE(TStationDirectory().Forget("mast-top", reason)) << reason;
  EXPECT_EQ(TStationPins().Check("shack.local:3002", kFingerprint).Verdict, TPinVerdict::Unknown);
  EXPECT_EQ(Entry("MAST-TOP").Pinned, "");

  ASSERT_TRUE(TStationDirectory().Remove("MAST-TOP", reason)) << reason;
  EXPECT_FALSE(std::filesystem::exists(ports_ + "/Mast-Top"));
  EXPECT_TRUE(std::filesystem::exists(ports_ + "/hand"));
}

TEST(FingerprintLayoutTest, BreaksOnlyBetweenGroups) {
  EXPECT_EQ(FingerprintLines(kFingerprint),
            "  3A:5F:00:11:22:33:44:55\n"
            "  66:77:88:99:AA:BB:CC:DD\n"
            "  EE:FF:01:23:45:67:89:AB\n"
            "  CD:EF:10:32:54:76:98:BA");
  EXPECT_EQ(ShortFingerprint(kFingerprint), "3A:5F:00:11:22:33:44:55");
}

// A picked station is written as this computer can reach it: its .local name only where the
// system's host lookup asks mDNS.
TEST(AddStationDialogTest, WritesAHostThisComputerResolves) {
  const TFoundStation found{"Shack", "shack.local", 3002, true, {"192.168.1.5", "2001:db8::5"}};
  const TFoundStation bare{"Shack", "shack.local", 3002, true, {}};
  const struct {
    const TFoundStation& station;
    bool mdnsNames;
    const char* host;
  } rows[] = {
      {found, true, "shack.local"},
      {found, false, "192.168.1.5"},
      {bare, false, "shack.local"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(TAddStationDialog::HostFor(row.station, row.mdnsNames), row.host) << row.mdnsNames;
}

}  // namespace
