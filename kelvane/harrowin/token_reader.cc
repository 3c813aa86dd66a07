/*
 * Keeps a whole text in memory and walks it with a single cursor, handing out blank-separated
 * tokens, checked integers, finite doubles and counts. Each read first skips blanks and newlines,
 * counting the newlines so that Where and Error can name the current 1-based line. AtEndOfLine,
 * SkipLine and Exhausted let a caller read line by line. The numeric readers all go through
 * NextToken, so they share its end-of-file error.
 */
#include "kelvane/harrowin/token_reader.h"

#include <cmath>
#include <string>
#include <utility>

#include "absl/strings/escaping.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "kelvane/util/file_util.h"

namespace velmora {

namespace {

// Newline is not blank here: SkipBlanks handles it separately so that it can count it as a line or
// stop at it.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

absl::StatusOr<TokenReader> TokenReader::Open(absl::string_view path,
                                              int64_t max_bytes) {
  absl::StatusOr<std::string> text =
      ReadFileToString(std::string(path), max_bytes);
  if (!text.ok()) return text.status();
  return TokenReader(*std::move(text));
}

// With stop_at_newline the cursor halts on the newline itself, so AtEndOfLine can see it and line_
// does not advance; otherwise each newline crossed adds one to line_.
void TokenReader::SkipBlanks(bool stop_at_newline) {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '\n') {
      if (stop_at_newline) return;
      ++line_;
    } else if (!IsBlank(c)) {
      return;
    }
    ++pos_;
  }
}

bool TokenReader::AtEnd() {
  SkipBlanks(false);
  return pos_ >= text_.size();
}

bool TokenReader::AtEndOfLine() {
  SkipBlanks(true);
  return pos_ >= text_.size() || text_[pos_] == '\n';
}

void TokenReader::SkipLine() {
  while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  // A last line without a newline leaves the cursor at the end and the line count unchanged.
  if (pos_ < text_.size()) {
    ++pos_;
    ++line_;
  }
}

std::string TokenReader::Where() const { return absl::StrCat("line ", line_); }

absl::Status TokenReader::Error(absl::string_view message) const {
  return absl::InvalidArgumentError(absl::StrCat(Where(), ": ", message));
}

absl::StatusOr<absl::string_view> TokenReader::NextToken(
    absl::string_view what) {
  SkipBlanks(false);
  if (pos_ >= text_.size()) {
    return Error(absl::StrCat("end of file where ", what, " was expected"));
  }
  // The token is a view into text_ and lives only as long as this reader's text. It ends before a
  // newline or blank, so it is never empty.
  const size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] != '\n' && !IsBlank(text_[pos_])) {
    ++pos_;
  }
  return absl::string_view(text_).substr(start, pos_ - start);
}

absl::StatusOr<int64_t> TokenReader::NextInt(int64_t min, int64_t max,
                                             absl::string_view what) {
  absl::StatusOr<absl::string_view> token = NextToken(what);
  if (!token.ok()) return token.status();
  int64_t value;
  // Only the first 40 bytes, escaped, go into the message, so a long or binary token still gives a
  // short, printable error.
  if (!absl::SimpleAtoi(*token, &value)) {
    return Error(absl::StrCat("\"", absl::CEscape(token->substr(0, 40)),
                              "\" is not an integer (", what, ")"));
  }
  if (value < min || value > max) {
    return Error(absl::StrCat(what, " ", value, " out of range [", min, ", ",
                              max, "]"));
  }
  return value;
}

absl::StatusOr<double> TokenReader::NextDouble(absl::string_view what) {
  absl::StatusOr<absl::string_view> token = NextToken(what);
  if (!token.ok()) return token.status();
  double value;
  // Tokens that parse to infinity or NaN are refused too.
  if (!absl::SimpleAtod(*token, &value) || !std::isfinite(value)) {
    return Error(absl::StrCat("\"", absl::CEscape(token->substr(0, 40)),
                              "\" is not a finite number (", what, ")"));
  }
  return value;
}

absl::StatusOr<int64_t> TokenReader::NextCount(int64_t max,
                                               int64_t bytes_per_item,
                                               absl::string_view what) {
  absl::StatusOr<int64_t> count = NextInt(0, max, what);
  if (!count.ok()) return count;
  // Every item takes a separator and at least one character.
  const int64_t left = static_cast<int64_t>(text_.size() - pos_);
  // With 10 bytes left and bytes_per_item 2, counts up to 5 pass and 6 is refused. Dividing left,
  // rather than multiplying the count, keeps the test from overflowing.
  if (*count > left / bytes_per_item) {
    return Error(absl::StrCat(what, " ", *count,
                              " is more than the rest of the file holds"));
  }
  return count;
}

}  // namespace velmora
