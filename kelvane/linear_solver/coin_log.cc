#include "kelvane/linear_solver/coin_log.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/str_format.h"

namespace velmora::tesk {
namespace {

// CBC's messages whose %g fields are all objective values or bounds:
// search completed (1), integer solutions (4, 12, 16), partial search (5),
// progress (10), root cuts (13), nodes (15) and root passes (46).
bool ReportsObjectives(int number) {
  static const auto* const kNumbers =
      new absl::flat_hash_set<int>{1, 4, 5, 10, 12, 13, 15, 16, 46};
  return kNumbers->contains(number);
}

}  // namespace

std::optional<std::string> CbcLineInModelSense(
    const CoinMessageHandler& handler, double sense, double offset) {
  if (sense == 1.0 && offset == 0.0) return std::nullopt;
  if (handler.currentSource() != "Cbc") return std::nullopt;
  const CoinOneMessage message = handler.currentMessage();
  if (!ReportsObjectives(message.externalNumber())) return std::nullopt;
  const char* format = message.message();
  if (format == nullptr) return std::nullopt;
  // The format again, each field taken in order from the handler.
  std::string out = absl::StrFormat("Cbc%04d%c ", message.externalNumber(),
                                    message.severity());
  int doubles = 0, ints = 0, strings = 0, chars = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.push_back(*p);
      continue;
    }
    if (p[1] == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    // One conversion: flags, width and precision, then its letter.
    const char* start = p++;
    while (*p != '\0' && std::string_view("-+ #0123456789.l").find(*p) !=
                             std::string_view::npos) {
      ++p;
    }
    if (*p == '\0') return std::nullopt;
    const std::string spec(start, p + 1);
    char buffer[128];
    switch (*p) {
      case 'g':
      case 'f':
      case 'e': {
        if (doubles >= handler.numberDoubleFields()) return std::nullopt;
        double v = handler.doubleValue(doubles++);
        // %f fields are times; %g fields are objective values.
        if (*p == 'g') v = sense * v + offset;
        std::snprintf(buffer, sizeof(buffer), spec.c_str(), v);
        break;
      }
      case 'd': {
        if (ints >= handler.numberIntFields()) return std::nullopt;
        std::snprintf(buffer, sizeof(buffer), "%lld",
                      static_cast<long long>(handler.intValue(ints++)));
        break;
      }
      case 's': {
        if (strings >= handler.numberStringFields()) return std::nullopt;
        out += handler.stringValue(strings++);
        continue;
      }
      case 'c': {
        if (chars >= handler.numberCharFields()) return std::nullopt;
        buffer[0] = handler.charValue(chars++);
        buffer[1] = '\0';
        break;
      }
      default:
        return std::nullopt;
    }
    out += buffer;
  }
  return out;
}

}  // namespace velmora::tesk
