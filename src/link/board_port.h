// What a board port text names: a local serial device ("/dev/ttyUSB0") or a
// serial port served over the network ("rfc2217://HOST:PORT" for the telnet
// COM-port control protocol, "socket://HOST:PORT" for raw TCP).  Every place
// that takes a board port hands the text here; nothing else reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace phylab {

enum class BoardPortKind { Local, Socket, Rfc2217 };

struct BoardPort {
  BoardPortKind kind = BoardPortKind::Local;
  std::string text;  // as given (a local device's path)
  std::string host;  // network ports only, without the brackets of an IPv6 address
  uint16_t port = 0;
  bool is_network() const { return kind != BoardPortKind::Local; }
  // "rfc2217://HOST:PORT" or "socket://HOST:PORT" as written; the path for a
  // local device.
  const std::string& address() const { return text; }
};

struct [[nodiscard]] BoardPortResult {
  std::optional<BoardPort> port;
  std::string error;  // why the text names no port, naming the text
};

// Reads a board port text.  A text with "://" must be one of the two network
// forms with a host and a port from 1 to 65535; anything else is a local
// device path (not checked here: opening it tells).
BoardPortResult parse_board_port(const std::string& text);

}  // namespace phylab
