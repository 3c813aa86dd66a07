/*
 * Copies at most max_length bytes, shows each byte outside 0x20..0x7e as '?', and appends "..."
 * only when bytes were dropped.
 */
#include "kelvane/util/excerpt.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

std::string Excerpt(std::string_view s, size_t max_length) {
  std::string out;
  for (char c : s.substr(0, max_length)) {
    const unsigned char u = static_cast<unsigned char>(c);
    out.push_back(u >= 0x20 && u < 0x7f ? c : '?');
  }
  if (s.size() > max_length) out += "...";
  return out;
}

}  // namespace velmora
