// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Orvel developers
// The program's command line as scripts and ssh sessions use it: --help and --version need no
// display, and a wrong option is an error with the usage, exit status 2.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/StationDirectory.h"
#include "station/OperatorIdentity.h"
#include "station/StationPins.h"
#include "tests/station/Ser2Net.h"
#include "tools/tuner-sim/PseudoTerminal.h"

namespace {

using testing::HasSubstr;

struct Outcome {
  int Status = -1;
  std::string Out;
  std::string Err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// Runs orvel with no display at all: the X platform plugin is asked for and DISPLAY is unset,
// so anything that touches the window system fails. Standard error is a pipe, or a terminal.
Outcome RunOrvel(const std::vector<std::string>& arguments, bool errTerminal = false,
                 const std::string& program = ORVEL_BINARY_DIR "/orvel") {
  int out[2], err[2];
  if (errTerminal) {
    err[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (err[0] < 0 || ::grantpt(err[0]) != 0 || ::unlockpt(err[0]) != 0) return {};
    err[1] = ::open(::ptsname(err[0]), O_RDWR | O_NOCTTY);
  }
  if (::pipe(out) != 0 || (!errTerminal && ::pipe(err) != 0)) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Outcome outcome;
  // Both pipes are small enough for the texts involved: read one, then the other.
  outcome.Out = ReadAll(out[0]);
  outcome.Err = ReadAll(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

TEST(ProgramCommandLineTest, WorksWithoutADisplay) {
  const std::string usage = UsageText();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--version"}, 0, "Orvel " ORVEL_VERSION "\n", ""},
      {{"--port", "COM3", "--version"}, 0, "Orvel " ORVEL_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "orvel: unknown option --bogus\n" + usage},
      {{"--port"}, 2, "", "orvel: option --port needs a port name\n" + usage},
      {{"COM3"}, 2, "", "orvel: unexpected argument COM3\n" + usage},
      {{"--help", "--bogus"}, 2, "", "orvel: unknown option --bogus\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const Outcome outcome = RunOrvel(c.arguments);
    EXPECT_EQ(outcome.Status, c.status) << outcome.Err;
    EXPECT_EQ(outcome.Out, c.out);
    EXPECT_EQ(outcome.Err, c.err);
  }
}

// The pairing line `orvel --operator-certificate | ssh STATION sudo orvel-station allow -` runs
// where there is no display; the identity is made once and then printed as it is.
TEST(ProgramCommandLineTest, PrintsTheOperatorCertificateWithoutADisplay) {
  char pattern[] = "/tmp/orvel-identity-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string home = pattern;
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  const Outcome made = RunOrvel({"--operator-certificate=shack-op"});
  const Outcome again = RunOrvel({"--operator-certificate"});
  const Outcome other = RunOrvel({"--operator-certificate=someone"});
  before ? ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");

  const std::string folder = home + "/config/orvel";
  std::ifstream file(folder + "/operator.crt");
  std::stringstream certificate;
  certificate << file.rdbuf();
  // Standard error carries the fingerprint, in lines that a box or terminal never breaks inside
  // a pair; standard output stays the certificate alone, for the pipe to the station.
  const std::string fingerprint =
      "Operator certificate SHA-256 fingerprint:\n" +
      FingerprintLines(CertificateFingerprint(folder + "/operator.crt")) + "\n";
  EXPECT_EQ(made.Status, 0) << made.Err;
  EXPECT_EQ(made.Err, fingerprint);
  EXPECT_TRUE(made.Out.starts_with("-----BEGIN CERTIFICATE-----\n")) << made.Out;
  EXPECT_EQ(made.Out, certificate.str());
  EXPECT_EQ(CertificateCommonName(folder + "/operator.crt"), "shack-op");
  EXPECT_EQ(again.Status, 0);
  EXPECT_EQ(again.Out, made.Out);
  EXPECT_EQ(other.Out, made.Out);
  EXPECT_EQ(other.Err, "orvel: the operator's certificate was made for shack-op before; remove " +
                           folder + "/operator.crt and " + folder +
                           "/operator.key for a new one\n" + fingerprint);
  struct stat key {};
  ASSERT_EQ(::stat((folder + "/operator.key").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  std::filesystem::remove_all(home);
}

// A script connecting to a station with a certificate of its own making: with nobody to ask,
// Orvel ends with the fingerprint and the command that trusts it, which works without a display;
// so it does, with the reason, for a changed certificate and a known-stations file others may
// change.
TEST(ProgramCommandLineTest, AScriptIsToldHowToTrustAStation) {
  char pattern[] = "/tmp/orvel-trust-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string home = pattern;
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  TTestCertificates files;
  TPseudoTerminal terminal;
  TSer2Net station(terminal.SlavePath(), files.StationOptions("ca"));
  station.Start();
  const std::string name = "127.0.0.1:" + std::to_string(station.Port());
  const std::string fingerprint = CertificateFingerprint(files.File("ca.pem"));
  std::string plain;
  for (const char c : fingerprint)
    if (c != ':') plain += static_cast<char>(std::tolower(c));
  const Outcome refused =
      RunOrvel({"-platform", "offscreen", "--port", station.Address("rfc2217+tls"), "--connect"});
  const Outcome trusted = RunOrvel({"--trust-station", name, plain});
  const Outcome again = RunOrvel({"--trust-station", name, fingerprint});
  const std::string other = NormalFingerprint(std::string(64, '0'));
  const Outcome replaced = RunOrvel({"--trust-station", name, other});
  const Outcome changed =
      RunOrvel({"-platform", "offscreen", "--port", station.Address("rfc2217+tls"), "--connect"});
  // A known-stations file that others may change is not to be trusted itself.
  const std::string pins = home + "/config/orvel/known-stations";
  ASSERT_EQ(::chmod(pins.c_str(), 0620), 0);
  const Outcome unsafe =
      RunOrvel({"-platform", "offscreen", "--port", station.Address("rfc2217+tls"), "--connect"});
  ASSERT_EQ(::chmod(pins.c_str(), 0600), 0);
  before ? ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");

  EXPECT_EQ(refused.Status, 1) << refused.Err;
  // Shown as the station prints it; in the command, as one word to paste.
  auto box = [](const std::string& print) { return FingerprintLines(print) + "\n"; };
  EXPECT_THAT(refused.Err,
              HasSubstr("Station certificate SHA-256 fingerprint:\n" + box(fingerprint)));
  EXPECT_THAT(refused.Err,
              HasSubstr("\n  orvel --trust-station " + name + " " + fingerprint + "\n"));
  EXPECT_EQ(trusted.Status, 0) << trusted.Err;
  EXPECT_EQ(trusted.Out,
            "Station " + name + " is trusted, SHA-256 fingerprint:\n" + box(fingerprint));
  EXPECT_EQ(again.Out,
            "Station " + name + " was trusted already, SHA-256 fingerprint:\n" + box(fingerprint));
  EXPECT_EQ(replaced.Out, "Station " + name + " is trusted, SHA-256 fingerprint:\n" + box(other) +
                              "in place of:\n" + box(fingerprint));
  EXPECT_EQ(changed.Status, 1) << changed.Err;
  EXPECT_THAT(changed.Err, HasSubstr("Trusted SHA-256 fingerprint:\n" + box(other) +
                                     "Shown SHA-256 fingerprint:\n" + box(fingerprint)));
  EXPECT_EQ(unsafe.Status, 1) << unsafe.Err;
  EXPECT_THAT(unsafe.Err, HasSubstr(pins + " can be changed by others"));
  EXPECT_EQ(TStationPins(home + "/config/orvel").Check(name, other).Verdict, TPinVerdict::Trusted);
  struct stat file {};
  ASSERT_EQ(::lstat(pins.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  std::filesystem::remove_all(home);
}

// What needs the station module says which file it looked for and why it could not load it: none
// there, or one beside the program (where the build tree has it) that is no module.
TEST(ProgramCommandLineTest, WithoutItsStationModuleSaysWhy) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/station.so: cannot open shared object file: No such file or directory"},
      {"no module", "/station.so: file too short"}};
  for (const auto& [module, why] : cases) {
    SCOPED_TRACE(module);
    QTemporaryDir folder;
    const std::string program = folder.path().toStdString() + "/orvel";
    std::filesystem::copy_file(ORVEL_BINARY_DIR "/orvel", program);
    if (!module.empty()) std::ofstream(folder.path().toStdString() + "/station.so") << module;
    // Should it load after all, the identity is made there, not in the user's own folder.
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = before ? before : "";
    ::setenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit().constData(), 1);
    const Outcome outcome = RunOrvel({"--operator-certificate"}, false, program);
    before ? ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(outcome.Status, 1);
    EXPECT_THAT(outcome.Err,
                testing::StartsWith("orvel: Stations need " + folder.path().toStdString()));
    EXPECT_THAT(outcome.Err, HasSubstr(", which cannot be loaded: "));
    EXPECT_THAT(outcome.Err, HasSubstr(why));
  }
}

TEST(ProgramCommandLineTest, HelpDescribesThePortDirectoryAndItsReports) {
  const std::string usage = UsageText();
  EXPECT_NE(usage.find("ORVEL_PORTS_DIR"), std::string::npos);
  EXPECT_NE(usage.find("standard error"), std::string::npos);
}

// The version has one source, the project version in CMake; the manual pages are checked
// against it as they are written by hand.
TEST(ProgramCommandLineTest, ManualPagesCarryTheProjectVersion) {
  for (const char* page : {"orvel.1", "orvel-tuner-sim.1", "orvel-station.1"}) {
    SCOPED_TRACE(page);
    std::ifstream file(std::string(ORVEL_SOURCE_DIR) + "/docs/man/" + page);
    std::string line;
    while (std::getline(file, line) && !line.starts_with(".TH ")) {
    }
    EXPECT_NE(line.find("\"Orvel " ORVEL_VERSION "\""), std::string::npos) << line;
  }
}

// The station commands work without a display, for scripts; entries written by hand stay.
TEST(ProgramCommandLineTest, ManagesStationsWithoutADisplay) {
  char pattern[] = "/tmp/orvel-stations-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string home = pattern;
  const std::string ports = home + "/config/orvel/ports";
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const char* portsBefore = std::getenv("ORVEL_PORTS_DIR");
  const std::string saved = before ? before : "", savedPorts = portsBefore ? portsBefore : "";
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::unsetenv("ORVEL_PORTS_DIR");
  // The operator's own entries, which no command may replace.
  auto taken = [&](const std::string& name, const std::string& file) {
    return "orvel: " + name + " is taken by " + ports + "/" + file +
           " in the port directory, which Orvel leaves as it is: give the station another name\n";
  };
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out, err;
  } rows[] = {
      {{"--add-station", "shack", "rfc2217+tls://shack.local:3002"},
       0,
       "Station shack is listed: rfc2217+tls://shack.local:3002.\n",
       ""},
      {{"--add-station", "x", "rfc2217://op:secret@shack.local:3002"},
       1,
       "",
       "orvel: An address carries no user name or password\n"},
      {{"--rename-station", "shack", "hand"},
       1,
       "",
       "orvel: A port named HAND is listed already\n"},
      {{"--rename-station", "shack", "com7"}, 1, "", taken("COM7", "COM7")},
      {{"--add-station", "COM7", "rfc2217://x:1"}, 1, "", taken("COM7", "COM7")},
      {{"--add-station", "NOTES", "rfc2217://x:1"}, 1, "", taken("NOTES", "notes")},
      {{"--add-station", "COM1", "rfc2217://x:1"},
       1,
       "",
       "orvel: COM1 is the port list's name for /dev/ttyS0: give the station another name\n"},
      {{"--add-station", "x", "rfc2217+tls://h:1?key=op:secret@x"},
       1,
       "",
       "orvel: An address carries no user name or password\n"},
      {{"--add-station", "x", "rfc2217://h:1\nrfc2217://evil:2"},
       1,
       "",
       "orvel: Invalid host name h:1\\x0Arfc2217://evil\n"},
      {{"--add-station", "x", "rfc2217://" + std::string(10000, 'a') + ":1"},
       1,
       "",
       "orvel: A host name is at most 253 characters long\n"},
      {{"--add-station", "x", "rfc2217+tls://h:1?ca=/" + std::string(1000, 'c')},
       1,
       "",
       "orvel: The address is too long for a port entry (at most 967 characters)\n"},
      {{"--add-station", "tls", "rfc2217+tls://127.0.0.1:3004"},
       0,
       "Station tls is listed: rfc2217+tls://127.0.0.1:3004.\n",
       ""},
      {{"--rename-station", "shack", "../up"},
       1,
       "",
       "orvel: A port name is letters, digits and - _ . (not first)\n"},
      {{"--rename-station", "shack", "mast"}, 0, "Station shack is now mast.\n", ""},
      {{"--rename-station", "hand", "x"},
       1,
       "",
       "orvel: HAND was written by hand (" + ports +
           "/HAND): Orvel leaves it as it is; change or remove that file yourself\n"},
      {{"--forget-station", "mast"},
       1,
       "",
       "orvel: No certificate is trusted for shack.local:3002\n"},
      {{"--remove-station", "MAST"}, 0, "Station MAST is no longer listed.\n", ""},
  };
  std::filesystem::create_directories(ports);
  std::ofstream(ports + "/HAND") << "rfc2217://10.0.0.9:4000\n";
  std::filesystem::create_symlink("/dev/ttyUSB7", ports + "/COM7");
  std::ofstream(ports + "/notes") << "COM7 is the tuner's adapter\n";
  // Hand-written entries whose address holds a password, and a name that could drive a terminal.
  std::ofstream(ports + "/PW") << "rfc2217://operator:s3cretPW@shack.local:3002\n";
  std::ofstream(ports + "/PW2") << "rfc2217://op:pa?ss@shack.local:3003\n";
  std::ofstream(ports + "/Z\x1b[2J\tX") << "rfc2217://10.0.0.9:4001\n";
  std::string previous, reason;
  ASSERT_TRUE(TStationPins(home + "/config/orvel")
                  .Pin("127.0.0.1:3004", NormalFingerprint(std::string(64, 'a')), previous, reason))
      << reason;
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.arguments));
    const Outcome outcome = RunOrvel(row.arguments);
    EXPECT_EQ(outcome.Status, row.status);
    EXPECT_EQ(outcome.Out, row.out);
    EXPECT_EQ(outcome.Err, row.err);
  }
  const Outcome listed = RunOrvel({"--stations"});
  const Outcome onTerminal = RunOrvel({"--stations"}, true);
  before ? ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
  if (portsBefore) ::setenv("ORVEL_PORTS_DIR", savedPorts.c_str(), 1);
  EXPECT_EQ(listed.Status, 0);
  // The wait for the network's announcements is told on a terminal only: a script reads no more.
  EXPECT_TRUE(
      onTerminal.Err.starts_with("Looking for stations on the local network for 3 s...\r\n"))
      << onTerminal.Err;
  EXPECT_THAT(listed.Err, testing::Not(HasSubstr("Looking")));
  // The port directory's stations first; what the local network announces, if anything, after.
  EXPECT_TRUE(listed.Out.starts_with(
      "HAND\trfc2217://10.0.0.9:4000\tplain\t-\tlisted\n"
      "PW\trfc2217://shack.local:3002\tplain\t-\tlisted\n"
      "PW2\trfc2217://shack.local:3003\tplain\t-\tlisted\n"
      "TLS\trfc2217+tls://127.0.0.1:3004\tTLS\tpinned AA:AA:AA:AA:AA:AA:AA:AA\tlisted\n"
      "Z\\x1B[2J\\x09X\trfc2217://10.0.0.9:4001\tplain\t-\tlisted\n"))
      << listed.Out;
  EXPECT_TRUE(std::filesystem::exists(ports + "/HAND"));
  EXPECT_EQ(std::filesystem::read_symlink(ports + "/COM7"), "/dev/ttyUSB7");
  std::filesystem::remove_all(home);
}

TEST(CommandLineTest, Parsing) {
  struct Case {
    std::vector<std::string> arguments;
    const char* port;  // nullptr: none given
    bool connect;
    std::vector<std::string> toolkit;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, nullptr, false, {}, ""},
      {{"--port", "COM7", "--connect"}, "COM7", true, {}, ""},
      {{"--port=/dev/ttyUSB0"}, "/dev/ttyUSB0", false, {}, ""},
      {{"--port", "--connect"}, "--connect", false, {}, ""},
      {{"-platform", "offscreen", "-reverse", "--connect"},
       nullptr,
       true,
       {"-platform", "offscreen", "-reverse"},
       ""},
      {{"--port="}, "", false, {}, "option --port needs a port name"},
      {{"-platform"}, nullptr, false, {}, "option -platform needs a value"},
      {{"--connect", "-x"}, nullptr, true, {}, "unknown option -x"},
      {{"-"}, nullptr, false, {}, "unexpected argument -"},
      {{"--operator-certificate="},
       nullptr,
       false,
       {},
       "option --operator-certificate= needs a name"},
      {{"--trust-station", "shack:3002"},
       nullptr,
       false,
       {},
       "option --trust-station needs HOST:PORT and a fingerprint"},
      {{"--trust-station", "shack", "AB"},
       nullptr,
       false,
       {},
       "option --trust-station needs HOST:PORT, not shack"},
      {{"--add-station", "SHACK"},
       nullptr,
       false,
       {},
       "option --add-station needs NAME and ADDRESS"},
      {{"--rename-station", "SHACK"},
       nullptr,
       false,
       {},
       "option --rename-station needs two names"},
      {{"--remove-station"}, nullptr, false, {}, "option --remove-station needs a name"},
      {{"--forget-station"}, nullptr, false, {}, "option --forget-station needs a name"},
      {{"--trust-station", "shack:3002", "AB:CD"},
       nullptr,
       false,
       {},
       "AB:CD is not a SHA-256 fingerprint (64 hexadecimal digits, in pairs separated by colons "
       "or not)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const TCommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.Error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(line.Port.has_value(), c.port != nullptr);
    if (c.port != nullptr && line.Port) {
      EXPECT_EQ(*line.Port, c.port);
    }
    EXPECT_EQ(line.Connect, c.connect);
    EXPECT_EQ(line.ToolkitArguments, c.toolkit);
  }
}

}  // namespace
