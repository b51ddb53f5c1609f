/*
 * Splits a board port text into either a local device path or a network kind with a host and a
 * port. Malformed network forms are refused with a message that names the text. A text without
 * "://" passes through untouched as a local path. Otherwise the scheme is matched without regard
 * to case, the host is taken from brackets or from before the last colon, and then the port digits
 * are range-checked.
 */
#include "link/board_port.h"

#include <cctype>

namespace phylab {

namespace {

bool starts_with_nocase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowercased, so any prefix passed here must be written in lowercase.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

BoardPortResult refuse(const std::string& text, const std::string& why) {
  return {std::nullopt, "board port '" + text + "': " + why};
}

}  // namespace

BoardPortResult parse_board_port(const std::string& text) {
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) {
    if (text.empty()) return refuse(text, "empty (a device path such as /dev/ttyUSB0, or rfc2217://HOST:PORT)");
    BoardPort local;
    local.text = text;
    return {local, {}};
  }
  BoardPort port;
  port.text = text;
  std::string rest;
  if (starts_with_nocase(text, "rfc2217://")) {
    port.kind = BoardPortKind::Rfc2217;
    // 10 and 9 are the lengths of the two prefixes.
    rest = text.substr(10);
  } else if (starts_with_nocase(text, "socket://")) {
    port.kind = BoardPortKind::Socket;
    rest = text.substr(9);
  } else {
    return refuse(text, "unknown kind '" + text.substr(0, scheme_end) +
                            "://' (a board over the network is rfc2217://HOST:PORT or socket://HOST:PORT)");
  }
  // HOST:PORT, the host of an IPv6 address in brackets.
  size_t colon;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return refuse(text, "the IPv6 address has no closing ']'");
    port.host = rest.substr(1, close - 1);
    // Inside brackets the host may hold colons: "[::1]:5000" gives the host "::1" and the port
    // text "5000".
    if (close + 1 >= rest.size() || rest[close + 1] != ':') return refuse(text, "no port after the host (HOST:PORT)");
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return refuse(text, "no port after the host (HOST:PORT)");
    port.host = rest.substr(0, colon);
    // The last colon is taken as the port's, so any colon left in the host marks an unbracketed
    // IPv6 address.
    if (port.host.find(':') != std::string::npos)
      return refuse(text, "an IPv6 address goes in brackets ([::1]:PORT)");
  }
  if (port.host.empty()) return refuse(text, "no host before the port (HOST:PORT)");
  for (const char c : port.host) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '?' || c == '@')
      return refuse(text, "'" + port.host + "' is not a host name or address");
  }
  const std::string digits = rest.substr(colon + 1);
  // At most five digits keeps std::stoul from overflowing or throwing. The range check below then
  // refuses "0" and "99999".
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return refuse(text, "the port '" + digits + "' is not a number from 1 to 65535");
  const unsigned long number = std::stoul(digits);
  if (number < 1 || number > 65535) return refuse(text, "the port " + digits + " is not from 1 to 65535");
  port.port = static_cast<uint16_t>(number);
  return {port, {}};
}

}  // namespace phylab
