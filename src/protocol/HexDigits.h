// Hexadecimal digits as the bridge's texts use them: in percent-encoded path
// segments, in client keys and in the ids it hands out.
#pragma once

// Upper case, in value order: what percent-encoding and generated keys write.
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The value of one hexadecimal digit of either case, or -1 for any other byte.
constexpr int HexDigitValue(unsigned char c) {
  return (c >= '0' && c <= '9')   ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : -1;
}
