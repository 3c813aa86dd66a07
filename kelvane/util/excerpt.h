#ifndef KELVANE_UTIL_EXCERPT_H_
#define KELVANE_UTIL_EXCERPT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// A short, printable excerpt of a token for error messages: at most
// `max_length` bytes of `s`, each byte outside printable ASCII shown as '?',
// and "..." after a cut.
std::string Excerpt(std::string_view s, size_t max_length = 40);

}  // namespace velmora

#endif  // KELVANE_UTIL_EXCERPT_H_
