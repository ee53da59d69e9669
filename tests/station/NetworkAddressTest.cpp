// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Orvel developers
// Network addresses: what each written form connects to, why a malformed one is refused, what
// of it may be shown, and the station it names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "station/NetworkAddress.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Every secret in the rows below: no reason and nothing shown may repeat it.
constexpr const char* kSecret = "S3cret";

TEST(NetworkAddressTest, FormsConnectionsReasonsAndWhatMayBeShown) {
  struct TCase {
    const char* text;
    const char* gensio;  // empty: refused with a reason holding `reason`
    const char* reason;
    const char* shown;  // nullptr: shown as written
  };
  const TCase cases[] = {
      {"rfc2217://shack.local:3001", "telnet(rfc2217),tcp(nodelay),shack.local,3001", "", nullptr},
      {"RFC2217://127.0.0.1:7", "telnet(rfc2217),tcp(nodelay),127.0.0.1,7", "", nullptr},
      {"tcp://10.1.2.3:4001", "tcp(nodelay),10.1.2.3,4001", "", nullptr},
      {"rfc2217://[::1]:3001", "telnet(rfc2217),tcp(nodelay),ipv6,::1,3001", "", nullptr},
      {"rfc2217+tls://shack:3002", "telnet(rfc2217),ssl,tcp(nodelay),shack,3002", "", nullptr},
      {"rfc2217+tls://shack:3002?ca=/etc/ca.pem&cert=/home/o/c.pem&key=/home/o/c.key",
       "telnet(rfc2217),ssl(CA=/etc/ca.pem,cert=/home/o/c.pem,key=/home/o/c.key),tcp(nodelay),"
       "shack,3002",
       "", nullptr},
      {"rfc2217+tls://shack:3002?ca=/home/op@shack/ca.pem",
       "telnet(rfc2217),ssl(CA=/home/op@shack/ca.pem),tcp(nodelay),shack,3002", "", nullptr},
      {"rfc2217+tls://h:1?key=S3cret&ca=/etc/ca.pem",
       "telnet(rfc2217),ssl(CA=/etc/ca.pem,key=S3cret),tcp(nodelay),h,1", "",
       "rfc2217+tls://h:1?key=***&ca=/etc/ca.pem"},
      {"rfc2217://shack", "", "HOST:PORT", nullptr},
      {"rfc2217://:3001", "", "HOST:PORT", nullptr},
      {"rfc2217://shack:0", "", "Invalid port number 0", nullptr},
      {"rfc2217://shack:65536", "", "Invalid port number 65536", nullptr},
      {"rfc2217://shack:30x1", "", "Invalid port number 30x1", nullptr},
      {"rfc2217://sh,ack:3001", "", "Invalid host name sh,ack", nullptr},
      {"rfc2217://::1:3001", "", "Invalid host name", nullptr},
      {"rfc2217://[::1]3001", "", "brackets", nullptr},
      {"rfc2217://[]:3001", "", "brackets", nullptr},
      {"rfc2217://[::g]:3001", "", "Invalid IPv6 address ::g", nullptr},
      {"rfc2217://[::ffff:127.0.0.1]:3001", "",
       "[::ffff:127.0.0.1] is an IPv4 address in IPv6 form: write 127.0.0.1", nullptr},
      {"rfc2217://shack:3001?ca=/x", "", "Only rfc2217+tls://", nullptr},
      {"rfc2217+tls://shack:3002?ca=/a,key=/etc/shadow", "", "Unusable file name for ca", nullptr},
      {"rfc2217+tls://shack:3002?ca=/a)", "", "Unusable file name for ca", nullptr},
      {"rfc2217+tls://shack:3002?password=S3cret", "", "Unknown option password",
       "rfc2217+tls://shack:3002?password=***"},
      {"rfc2217+tls://shack:3002?ca=/a&ca=/b", "", "given twice", nullptr},
      {"rfc2217+tls://shack:3002?cert=/c.pem", "", "needs its key", nullptr},
      {"rfc2217+tls://shack:3002?S3cret", "", "without a value", "rfc2217+tls://shack:3002?***"},
      // Nothing quoted or shown can move a terminal's cursor or forge a line.
      {"rfc2217://sh\x1b[2Jack:1", "", "Invalid host name sh\\x1B[2Jack",
       "rfc2217://sh\\x1B[2Jack:1"},
      {"rfc2217+tls://h:1?\x07=/a", "", "Unknown option \\x07", "rfc2217+tls://h:1?\\x07=/a"},
      {"serial:///dev/ttyS0", "", "Not a network address", nullptr},
      {"COM3", "", "Not a network address", nullptr},
      {"rfc2217:/shack:1", "", "The address needs a host and a port (HOST:PORT)", nullptr},
      // User information, however the rest is written: a password may hold ? & : or @.
      {"rfc2217://operator:S3cret@127.0.0.1:45718", "",
       "An address carries no user name or password", "rfc2217://127.0.0.1:45718"},
      {"rfc2217://S3cret@[::1]:3001", "", "An address carries no user name or password",
       "rfc2217://[::1]:3001"},
      {"rfc2217+tls://operator:S3cret?x@127.0.0.1:42400", "",
       "An address carries no user name or password", "rfc2217+tls://127.0.0.1:42400"},
      {"rfc2217://operator:pa?S3cret@127.0.0.1:1", "",
       "An address carries no user name or password", "rfc2217://127.0.0.1:1"},
      {"rfc2217+tls://op:S3cret?ca=x@h:1", "", "An address carries no user name or password",
       "rfc2217+tls://h:1"},
      {"rfc2217+tls://op:S3c@ret@h:1?ca=/etc/ca.pem", "",
       "An address carries no user name or password", "rfc2217+tls://h:1?ca=/etc/ca.pem"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string reason;
    const std::optional<TNetworkAddress> address = TNetworkAddress::Parse(c.text, reason);
    // The window's question: a malformed address is still an address, to be refused on open.
    EXPECT_EQ(TNetworkAddress::IsAddress(c.text), !reason.starts_with("Not a network address"));
    const std::string shown = TNetworkAddress::Masked(c.text);
    EXPECT_EQ(shown, c.shown ? c.shown : c.text);
    EXPECT_THAT(shown, Not(HasSubstr(kSecret)));
    if (*c.gensio) {
      ASSERT_TRUE(address) << reason;
      EXPECT_EQ(address->Gensio(), c.gensio);
      // Written out and read again, it is the same connection, shown the same way.
      const std::optional<TNetworkAddress> again = TNetworkAddress::Parse(address->Text(), reason);
      ASSERT_TRUE(again) << address->Text() << ": " << reason;
      EXPECT_EQ(again->Gensio(), c.gensio);
      EXPECT_EQ(address->Shown(), TNetworkAddress::Masked(address->Text()));
    } else {
      EXPECT_FALSE(address);
      EXPECT_THAT(reason, HasSubstr(c.reason));
      EXPECT_THAT(reason, Not(HasSubstr(kSecret)));
    }
  }
}

// A station as pins and --trust-station name it, or as Add Station builds it from a host.
TEST(NetworkAddressTest, StationsAsOperatorsWriteThem) {
  struct TCase {
    const char* text;
    bool host;            // the Add Station dialog's host field (port 3002), else HOST:PORT
    const char* station;  // empty: refused
  };
  const TCase cases[] = {
      {"Shack.Local:3002", false, "shack.local:3002"},
      {"[::1]:3002", false, "[::1]:3002"},
      {"192.0.2.7:3002", false, "192.0.2.7:3002"},
      {"shack.local", false, ""},
      {"shack.local:99999", false, ""},
      {"shack.local:3002?ca=/x", false, ""},
      {"op@shack.local:3002", false, ""},
      {"Shack.Local", true, "shack.local:3002"},
      {"::1", true, "[::1]:3002"},
      {"[::1]", true, "[::1]:3002"},
      {"", true, ""},
      {"shack/x", true, ""},
      {"::ffff:192.0.2.7", true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string reason;
    const std::optional<TNetworkAddress> address =
        c.host ? TNetworkAddress::FromHost(c.text, 3002, TNetworkKind::Rfc2217Tls, reason)
               : TNetworkAddress::ParseStation(c.text, reason);
    EXPECT_EQ(address ? address->Station() : "", c.station);
    if (!address) {
      EXPECT_FALSE(reason.empty());
      continue;
    }
    // The address Add Station lists reaches the same station by TLS.
    const std::optional<TNetworkAddress> listed = TNetworkAddress::Parse(address->Text(), reason);
    ASSERT_TRUE(listed) << address->Text() << ": " << reason;
    EXPECT_EQ(listed->Station(), c.station);
    EXPECT_EQ(listed->Kind, c.host ? TNetworkKind::Rfc2217Tls : TNetworkKind::Rfc2217);
  }
}

}  // namespace
