#pragma once
// What a BSDL file says about its device as a chain would show it: the IDCODE, the
// instruction register's capture pattern and the boundary register's length (the
// instruction length is the parser's). Read from the attributes themselves, beside the
// cell parser, so that a device on the chain can be checked against the file before it
// is driven.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct TBSDLIdentity {
  // 32 characters of '0', '1' and 'X', most significant bit first; empty when the file
  // gives no IDCODE_REGISTER of that form.
  std::string IDCode;
  // INSTRUCTION_CAPTURE as '0', '1' and 'X', most significant bit first; empty when
  // not given.
  std::string InstructionCapture;
  std::optional<int32_t> BoundaryLength;
  bool operator==(const TBSDLIdentity&) const = default;
};

// Reads the three attributes, comments ignored; what is absent or malformed stays empty.
TBSDLIdentity ReadBSDLIdentity(std::string_view content);

// The entity's name, upper case ("" when the file declares none).
std::string ReadBSDLEntity(std::string_view content);

// REGISTER_ACCESS as instruction name -> register: "BYPASS", "BOUNDARY", "DEVICE_ID", or a
// register of the design with its length, "NAME[LENGTH]"; upper case, comments ignored.
// Empty when the file has none.
std::map<std::string, std::string> ReadRegisterAccess(std::string_view content);

// Whether bits (a text of '0' and '1', most significant first) fit a pattern of '0', '1'
// and 'X' of the same length, the first `skip` places and the pattern's X places not
// compared.
bool BitPatternMatches(std::string_view pattern, std::string_view bits, size_t skip = 0);

// Whether a device's IDCODE (8 hex digits) is the file's (32 of '0', '1', 'X', most
// significant first), the version field (the top four bits) and the file's X bits
// ignored, as detection names devices.
bool IDCodeMatchesBSDL(const std::string& bsdlIDCode, const std::string& chainIDCode);
