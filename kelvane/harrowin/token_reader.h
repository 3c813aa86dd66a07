#ifndef KELVANE_HARROWIN_TOKEN_READER_H_
#define KELVANE_HARROWIN_TOKEN_READER_H_

// Reads a whitespace-separated text file token by token, with checked
// numbers and error messages that name the file position.  Shared by the
// set-covering file readers.

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace velmora {

class TokenReader {
 public:
  // Reads the whole file; one of more than `max_bytes` bytes is refused
  // before it is read.
  static absl::StatusOr<TokenReader> Open(absl::string_view path,
                                          int64_t max_bytes);
  explicit TokenReader(std::string text) : text_(std::move(text)) {}

  // True when nothing at all is left.
  bool Exhausted() const { return pos_ >= text_.size(); }
  // True when only whitespace is left.
  bool AtEnd();
  // True when only blanks are left on the current line.
  bool AtEndOfLine();
  // Moves past the end of the current line.
  void SkipLine();

  // An integer in [min, max]; `what` names it in error messages.
  absl::StatusOr<int64_t> NextInt(int64_t min, int64_t max,
                                  absl::string_view what);
  // A finite number.
  absl::StatusOr<double> NextDouble(absl::string_view what);
  // A count that the rest of the file can hold when every counted item takes
  // at least `bytes_per_item` bytes, and at most `max`.
  absl::StatusOr<int64_t> NextCount(int64_t max, int64_t bytes_per_item,
                                    absl::string_view what);

  // "line 3" (1-based) for messages.
  std::string Where() const;
  absl::Status Error(absl::string_view message) const;

 private:
  absl::StatusOr<absl::string_view> NextToken(absl::string_view what);
  void SkipBlanks(bool stop_at_newline);

  std::string text_;
  size_t pos_ = 0;
  int64_t line_ = 1;
};

}  // namespace velmora

#endif  // KELVANE_HARROWIN_TOKEN_READER_H_
