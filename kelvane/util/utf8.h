#ifndef KELVANE_UTIL_UTF8_H_
#define KELVANE_UTIL_UTF8_H_

// UTF-8 checks for text that goes into protobuf string fields, which must
// hold valid UTF-8 (the Python runtime refuses to parse anything else).
// abseil offers no validator, hence these.

#include <string>
#include <string_view>

namespace velmora {

// True when `s` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool IsValidUtf8(std::string_view s);

// `s` with every byte that starts no well-formed sequence replaced by
// U+FFFD.
std::string ToValidUtf8(std::string_view s);

}  // namespace velmora

#endif  // KELVANE_UTIL_UTF8_H_
