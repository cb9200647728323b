#pragma once
// What a BSDL file says about its device as a chain would show it: the IDCODE, the
// instruction register's capture pattern and the boundary register's length (the
// instruction length is the parser's). Read from the attributes themselves, beside the
// cell parser, so that a device on the chain can be checked against the file before it
// is driven.

#include <cstdint>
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
