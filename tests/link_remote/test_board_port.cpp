// The one reading of a board port text: which kind of port it names and the
// host and port of a network one.
#include <gtest/gtest.h>

#include "link/board_port.h"

using namespace phylab;

namespace {

// One accepted text and the kind, host and port it must parse to; a local path has an empty host
// and port 0.
struct PortCase {
  const char* text;
  BoardPortKind kind;
  const char* host;
  int port;
};

TEST(BoardPortText, NamesTheKindHostAndPort) {
  const PortCase cases[] = {
      {"/dev/ttyUSB0", BoardPortKind::Local, "", 0},
      {"/dev/serial/by-id/usb-FTDI_x-if00-port0", BoardPortKind::Local, "", 0},
      {"rfc2217://lab-rack-3:4001", BoardPortKind::Rfc2217, "lab-rack-3", 4001},
      {"RFC2217://10.0.0.7:65535", BoardPortKind::Rfc2217, "10.0.0.7", 65535},
      {"socket://127.0.0.1:1", BoardPortKind::Socket, "127.0.0.1", 1},
      {"socket://[::1]:7000", BoardPortKind::Socket, "::1", 7000},
  };
  for (const PortCase& c : cases) {
    const BoardPortResult r = parse_board_port(c.text);
    ASSERT_TRUE(r.port) << c.text << ": " << r.error;
    EXPECT_EQ(r.port->kind, c.kind) << c.text;
    EXPECT_EQ(r.port->host, c.host) << c.text;
    EXPECT_EQ(r.port->port, c.port) << c.text;
    EXPECT_EQ(r.port->address(), c.text);
  }
}

// Each refused text pairs with a phrase its error must contain; ports count only from 1 to 65535,
// and an IPv6 host needs brackets.
TEST(BoardPortText, RefusesWhatNamesNoPortSayingWhy) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty"},
      {"telnet://host:23", "unknown kind 'telnet://'"},
      {"rfc2217://host", "no port"},
      {"rfc2217://:4001", "no host"},
      {"socket://host:0", "not from 1 to 65535"},
      {"socket://host:65536", "not from 1 to 65535"},
      {"socket://host:40x1", "not a number"},
      {"socket://host:", "not a number"},
      {"socket://::1:7000", "brackets"},
      {"socket://[::1:7000", "closing ']'"},
      {"rfc2217://host/board:4001", "not a host"},
  };
  for (const auto& [text, why] : cases) {
    const BoardPortResult r = parse_board_port(text);
    EXPECT_FALSE(r.port) << text;
    EXPECT_NE(r.error.find(why), std::string::npos) << text << " -> " << r.error;
    // Every error must also quote the whole input in single quotes, the empty text included as ''.
    EXPECT_NE(r.error.find("'" + std::string(text) + "'"), std::string::npos) << r.error;
  }
}

}  // namespace
