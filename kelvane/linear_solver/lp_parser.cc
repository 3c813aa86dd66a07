// LP reader: sections Minimize/Maximize (with a constant), Subject To (named,
// ranged and indicator rows), Bounds, Generals, Binaries and End.  A lexer
// over the text with a few tokens of look-ahead; names are views into the
// text until a variable is created.
//
// Two rules keep the grammar free of ambiguity without relying on line ends:
// a section word counts only as the first token of a line and not followed
// by ':', and a coefficient and its variable stand on the same line.
#include "kelvane/linear_solver/lp_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "kelvane/base/logging.h"
#include "kelvane/linear_solver/lp_conventions.h"
#include "kelvane/util/excerpt.h"
#include "kelvane/util/file_util.h"

namespace velmora {
namespace {

// The model's open side. The text value kLpInfinity is mapped onto it in ParseRow.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Rebuilds a std::string_view as an absl::string_view over the same characters, for the absl calls
// below.
absl::string_view Absl(std::string_view s) {
  return absl::string_view(s.data(), s.size());
}

// ASCII-only case folding. Strings of different lengths are unequal at once.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (absl::ascii_tolower(a[i]) != absl::ascii_tolower(b[i])) return false;
  }
  return true;
}

// These words read as numbers in any case, such as "INF" or "Infinity", and are refused as
// variable names.
bool IsInfinityWord(std::string_view s) {
  return EqualsIgnoreCase(s, "inf") || EqualsIgnoreCase(s, "infinity");
}

enum class TokenType {
  kEnd,  // End of the input.
  kName,
  kNumber,
  kColon,
  kPlus,
  kMinus,
  kLess,     // <, <=, =<
  kGreater,  // >, >=, =>
  kEqual,
  kArrow,  // ->
};

// text views the input, value is set only for numbers, and line_start marks the first token of its
// line, which section words and coefficient rules depend on.
struct Token {
  TokenType type = TokenType::kEnd;
  std::string_view text;
  double value = 0.0;
  bool line_start = false;
  int64_t line = 0;
};

// Each enumerator's position is its bit in the seen mask of Parse.
enum class Section {
  kObjective,
  kConstraints,
  kBounds,
  kGenerals,
  kBinaries,
  kEnd,
  kUnsupported,
};

class Lexer {
 public:
  explicit Lexer(std::string_view data) : data_(data) {}

  // Reads the next token; false with `error` set on malformed text.
  bool Next(Token* token, std::string* error);

 private:
  std::string_view data_;
  size_t pos_ = 0;
  int64_t line_ = 1;
  // Set by every newline and cleared after the next token, so only one token per line is marked as
  // its start.
  bool at_line_start_ = true;
};

// The '\0' test is needed because strchr would match the string's terminator. These characters,
// besides blanks and control characters, end a name; '.' and brackets do not, so "x.1" and "x[2]"
// are whole names.
bool IsOperatorChar(char c) {
  return c != '\0' && std::strchr("+-<>=:\\*^", c) != nullptr;
}

bool Lexer::Next(Token* token, std::string* error) {
  // Skip blanks, line ends and comments.
  while (pos_ < data_.size()) {
    // A backslash starts a comment running to the line end. The newline itself is left for the
    // next pass, so it still counts a line.
    const char c = data_[pos_];
    if (c == '\n') {
      ++line_;
      at_line_start_ = true;
      ++pos_;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == '\\') {
      while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
    } else {
      break;
    }
  }
  // The line and the line-start flag are recorded before the token's type is known, and
  // end-of-input tokens get them too.
  token->line = line_;
  token->line_start = at_line_start_;
  at_line_start_ = false;
  token->text = {};
  if (pos_ >= data_.size()) {
    token->type = TokenType::kEnd;
    return true;
  }
  const size_t start = pos_;
  const char c = data_[pos_];
  const unsigned char u = static_cast<unsigned char>(c);
  // Blanks, tabs, CR and LF were consumed above, so any control character left here is refused.
  if (u < 0x20 || u == 0x7f) {
    *error = absl::StrCat("LP line ", line_, ": invalid character (binary "
                          "data?)");
    return false;
  }
  // One-character look-ahead for the two-character operators.
  auto next_is = [&](char expected) {
    return pos_ + 1 < data_.size() && data_[pos_ + 1] == expected;
  };
  switch (c) {
    case ':':
      token->type = TokenType::kColon;
      ++pos_;
      break;
    case '+':
      token->type = TokenType::kPlus;
      ++pos_;
      break;
    case '-':
      // A '-' directly followed by '>' is always the indicator arrow.
      if (next_is('>')) {
        token->type = TokenType::kArrow;
        pos_ += 2;
      } else {
        token->type = TokenType::kMinus;
        ++pos_;
      }
      break;
    case '<':
      token->type = TokenType::kLess;
      // Strict and non-strict relations are not told apart: "<" and "<=" give the same token.
      pos_ += next_is('=') ? 2 : 1;
      break;
    case '>':
      token->type = TokenType::kGreater;
      pos_ += next_is('=') ? 2 : 1;
      break;
    // "=<" and "=>" are other spellings of "<=" and ">="; a lone '=' is equality.
    case '=':
      if (next_is('<')) {
        token->type = TokenType::kLess;
        pos_ += 2;
      } else if (next_is('>')) {
        token->type = TokenType::kGreater;
        pos_ += 2;
      } else {
        token->type = TokenType::kEqual;
        ++pos_;
      }
      break;
    // These characters also end a name, so "x^2" reaches here at '^' and "[" starts quadratic
    // syntax.
    case '[':
    case ']':  // Inside a name, brackets are part of it.
    case '*':
    case '^':
      *error = absl::StrCat("LP line ", line_,
                            ": quadratic terms are not supported");
      return false;
    default:
      // Digits and dots are taken greedily and from_chars checks them afterwards. For example
      // "1.2.3" stops parsing at the second dot, ptr != end, and the number is refused.
      if ((c >= '0' && c <= '9') || c == '.') {
        while (pos_ < data_.size() &&
               ((data_[pos_] >= '0' && data_[pos_] <= '9') ||
                data_[pos_] == '.')) {
          ++pos_;
        }
        // An exponent is taken only with a digit after the optional sign: "3e1x" gives 30 and the
        // name "x", while "3ex" gives 3 and the name "ex".
        if (pos_ < data_.size() && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
          size_t p = pos_ + 1;
          if (p < data_.size() && (data_[p] == '+' || data_[p] == '-')) ++p;
          if (p < data_.size() && data_[p] >= '0' && data_[p] <= '9') {
            while (p < data_.size() && data_[p] >= '0' && data_[p] <= '9') ++p;
            pos_ = p;
          }
        }
        token->type = TokenType::kNumber;
        token->text = data_.substr(start, pos_ - start);
        const char* end = token->text.data() + token->text.size();
        auto [ptr, ec] =
            std::from_chars(token->text.data(), end, token->value);
        // Out of range with all text consumed is underflow or overflow. strtod tells them apart:
        // "1e-400" keeps its tiny or zero value, while "1e400" turns infinite and is refused.
        if (ec == std::errc::result_out_of_range && ptr == end) {
          // Below the smallest normal number is still a number.
          const std::string copy(token->text);
          const double v = std::strtod(copy.c_str(), nullptr);
          if (std::isinf(v)) ptr = nullptr;
          token->value = v;
        } else if (ec != std::errc()) {
          ptr = nullptr;
        }
        if (ptr != end) {
          *error = absl::StrCat("LP line ", line_, ": invalid number \"",
                                Excerpt(token->text), "\"");
          return false;
        }
        return true;
      }
      // A name is everything up to a blank, a control character or an operator character.
      while (pos_ < data_.size()) {
        const char d = data_[pos_];
        const unsigned char v = static_cast<unsigned char>(d);
        if (v <= 0x20 || v == 0x7f || IsOperatorChar(d)) break;
        ++pos_;
      }
      token->type = TokenType::kName;
      break;
  }
  // Operators and names get their text here; numbers returned above with theirs.
  token->text = data_.substr(start, pos_ - start);
  return true;
}

// Terms keep reading order, and a variable named twice gives two entries.
struct LinearPart {
  std::vector<std::pair<int, double>> terms;
  double constant = 0.0;
};

// Parses one LP text into a model. Parse is meant to run once, because the tokens, the model and
// the row state live in the object.
class LpParser {
 public:
  explicit LpParser(std::string_view data) : lexer_(data) {}

  absl::StatusOr<MPModelProto> Parse();

 private:
  // Look-ahead of `k` tokens (0: the next one).
  absl::StatusOr<const Token*> Peek(int k = 0);
  absl::Status Advance();
  absl::Status Error(std::string_view message) {
    // The line of the next unread token, or of the last read one when none is buffered.
    const int64_t line = buffered_ > 0 ? buffer_[head_].line : last_line_;
    return absl::InvalidArgumentError(
        absl::StrCat("LP line ", line, ": ", Absl(message)));
  }

  // The section that the next tokens open, if they do.
  absl::StatusOr<bool> AtSection(Section* section, int* length);
  absl::StatusOr<bool> AtLabel();
  bool IsVariableToken(const Token& token, const Token& previous) const;

  absl::Status ParseObjective();
  absl::Status ParseRow();
  bool JoinRangedHalf(const std::string& name, bool is_indicator,
                      int indicator_var, int indicator_value, double upper,
                      const std::vector<std::pair<int, double>>& terms);
  absl::Status ParseBound();
  absl::Status ParseLinear(LinearPart* part, bool* has_variables);
  absl::StatusOr<double> ParseSignedNumber();
  absl::StatusOr<bool> NextIsSingleNumber();
  absl::StatusOr<int> Variable(std::string_view name);

  Lexer lexer_;
  // Size of the token ring buffer; Peek(k) needs k below it.
  static constexpr int kLookAhead = 6;
  std::array<Token, kLookAhead> buffer_;
  // head_ is the slot of the next unread token, and buffered_ counts unread tokens from there.
  int head_ = 0;
  int buffered_ = 0;
  int64_t last_line_ = 1;

  MPModelProto model_;
  // Maps each name to its model index. A variable is created at its first mention in any section.
  absl::flat_hash_map<std::string, int> variables_;
  // Only the keys matter: they catch duplicate row labels. Unlabeled rows are not entered.
  absl::flat_hash_map<std::string, int> row_names_;
  // The row read last when it was "terms >= side": the next row may be
  // its upper half.
  MPConstraintProto* last_row_ = nullptr;
  // The label and indicator fields describe the row read last, whatever its form, for
  // JoinRangedHalf.
  std::string last_row_label_;
  bool last_row_indicator_ = false;
  std::string unsupported_section_;  // The word that opened it.
  int last_row_indicator_var_ = -1;
  int last_row_indicator_value_ = 0;
};

// Lexes on demand until k + 1 tokens are buffered, wrapping around the ring. A lexer error becomes
// InvalidArgument.
absl::StatusOr<const Token*> LpParser::Peek(int k) {
  if (k >= kLookAhead) return absl::InternalError("LP: look-ahead too deep");
  while (buffered_ <= k) {
    std::string error;
    Token& slot = buffer_[(head_ + buffered_) % kLookAhead];
    if (!lexer_.Next(&slot, &error)) return absl::InvalidArgumentError(error);
    ++buffered_;
  }
  return &buffer_[(head_ + k) % kLookAhead];
}

// Peek first so a token is surely buffered. Its line is saved for Error before it is dropped.
absl::Status LpParser::Advance() {
  absl::StatusOr<const Token*> token = Peek();
  if (!token.ok()) return token.status();
  last_line_ = buffer_[head_].line;
  head_ = (head_ + 1) % kLookAhead;
  --buffered_;
  return absl::OkStatus();
}

// A name counts only when it starts a line and no ':' follows, so a row labelled "bounds:" stays a
// row. *length tells the caller how many tokens the section word takes.
absl::StatusOr<bool> LpParser::AtSection(Section* section, int* length) {
  absl::StatusOr<const Token*> first = Peek();
  if (!first.ok()) return first.status();
  const Token& t = **first;
  if (t.type != TokenType::kName || !t.line_start) return false;
  absl::StatusOr<const Token*> second = Peek(1);
  if (!second.ok()) return second.status();
  if ((*second)->type == TokenType::kColon) return false;
  const std::string word = absl::AsciiStrToLower(Absl(t.text));
  *length = 1;
  if (word == "minimize" || word == "minimise" || word == "minimum" ||
      word == "min" || word == "maximize" || word == "maximise" ||
      word == "maximum" || word == "max") {
    *section = Section::kObjective;
  } else if (word == "st" || word == "s.t." || word == "st.") {
    *section = Section::kConstraints;
  } else if (word == "subject" || word == "such") {
    const Token& next = **second;
    if (next.type != TokenType::kName ||
        !EqualsIgnoreCase(next.text, word == "subject" ? "to" : "that")) {
      return false;
    }
    *length = 2;
    *section = Section::kConstraints;
  } else if (word == "bounds" || word == "bound") {
    *section = Section::kBounds;
  } else if (word == "general" || word == "generals" || word == "gen" ||
             word == "integer" || word == "integers") {
    *section = Section::kGenerals;
  } else if (word == "binary" || word == "binaries" || word == "bin") {
    *section = Section::kBinaries;
  } else if (word == "end") {
    *section = Section::kEnd;
  } else if (word == "semi" || word == "semis" || word == "sos") {
    // "semi-continuous" comes as three tokens: '-' ends a name.
    if (word == "semi" && (*second)->type == TokenType::kMinus &&
        (*second)->line == t.line) {
      absl::StatusOr<const Token*> third = Peek(2);
      if (!third.ok()) return third.status();
      if ((*third)->type == TokenType::kName &&
          EqualsIgnoreCase((*third)->text, "continuous")) {
        *length = 3;
      }
    }
    *section = Section::kUnsupported;
  } else {
    return false;
  }
  return true;
}

// A name followed by ':', on any line.
absl::StatusOr<bool> LpParser::AtLabel() {
  absl::StatusOr<const Token*> first = Peek();
  if (!first.ok()) return first.status();
  if ((*first)->type != TokenType::kName) return false;
  absl::StatusOr<const Token*> second = Peek(1);
  if (!second.ok()) return second.status();
  return (*second)->type == TokenType::kColon;
}

// A new variable gets lower bound 0, no upper bound, objective coefficient 0, is continuous, and
// its index is its position in the model. The map keeps its own copy of the name.
absl::StatusOr<int> LpParser::Variable(std::string_view name) {
  if (IsInfinityWord(name)) {
    return Error(absl::StrCat("\"", Excerpt(name),
                              "\" cannot name a variable"));
  }
  if (auto it = variables_.find(Absl(name)); it != variables_.end()) {
    return it->second;
  }
  const int index = model_.variable_size();
  variables_.emplace(std::string(name), index);
  MPVariableProto* variable = model_.add_variable();
  variable->set_lower_bound(0.0);
  variable->set_upper_bound(kInfinity);
  variable->set_objective_coefficient(0.0);
  variable->set_is_integer(false);
  variable->set_name(std::string(name));
  return index;
}

// A run of signs folds into one: "- - 3" gives 3, "-inf" gives minus infinity. Anything other than
// a number or an infinity word is an error.
absl::StatusOr<double> LpParser::ParseSignedNumber() {
  double sign = 1.0;
  while (true) {
    absl::StatusOr<const Token*> t = Peek();
    if (!t.ok()) return t.status();
    if ((*t)->type == TokenType::kMinus) {
      sign = -sign;
    } else if ((*t)->type != TokenType::kPlus) {
      break;
    }
    if (absl::Status s = Advance(); !s.ok()) return s;
  }
  absl::StatusOr<const Token*> t = Peek();
  if (!t.ok()) return t.status();
  double value;
  if ((*t)->type == TokenType::kNumber) {
    value = (*t)->value;
  } else if ((*t)->type == TokenType::kName && IsInfinityWord((*t)->text)) {
    value = kInfinity;
  } else {
    return Error("expected a number");
  }
  if (absl::Status s = Advance(); !s.ok()) return s;
  return sign * value;
}

// True when `token` can be the variable of the coefficient `previous`: a
// name other than an infinity, on the same line (the caller also rules out
// row labels).
bool LpParser::IsVariableToken(const Token& token,
                               const Token& previous) const {
  if (token.type != TokenType::kName || IsInfinityWord(token.text)) {
    return false;
  }
  return token.line == previous.line;
}

// Called when the left side had no variables. It tells a lone number after the operator (a plain
// side, or the middle of a range) from an expression. For example, in "1 <= 3 + x <= 4" the '+'
// after 3 on the same line gives false.
absl::StatusOr<bool> LpParser::NextIsSingleNumber() {
  int k = 0;
  while (true) {
    absl::StatusOr<const Token*> t = Peek(k);
    if (!t.ok()) return t.status();
    if ((*t)->type != TokenType::kPlus && (*t)->type != TokenType::kMinus) {
      break;
    }
    // Look-ahead below needs k + 2 tokens; a run of signs this long is no
    // plain number anyway.
    if (++k > kLookAhead - 3) return false;
  }
  absl::StatusOr<const Token*> number = Peek(k);
  if (!number.ok()) return number.status();
  const Token n = **number;
  if (n.type != TokenType::kNumber &&
      !(n.type == TokenType::kName && IsInfinityWord(n.text))) {
    return false;
  }
  absl::StatusOr<const Token*> after = Peek(k + 1);
  if (!after.ok()) return after.status();
  // A sign on the same line continues an expression ("1 <= 3 + x <= 4");
  // on a new line it starts the next row.
  if (((*after)->type == TokenType::kPlus ||
       (*after)->type == TokenType::kMinus) &&
      (*after)->line == n.line) {
    return false;
  }
  // A name on the number's line ends the plain number only when ':' follows it, because it then
  // labels the next row.
  if ((*after)->type == TokenType::kName && (*after)->line == n.line) {
    // A coefficient, unless the name starts a section or labels a row.
    if (!(*after)->line_start) {
      absl::StatusOr<const Token*> after2 = Peek(k + 2);
      if (!after2.ok()) return after2.status();
      return (*after2)->type == TokenType::kColon;
    }
  }
  // Anything else after the number, such as a new line, an operator or End, leaves it standing
  // alone.
  return true;
}

// Reads a sum of signed terms into part. It stops at a section word, a row label, a second term
// with no sign before it, or any token that is no term. A number joins the next name as its
// coefficient only on the same line and when that name is no label; otherwise the number adds to
// the constant.
absl::Status LpParser::ParseLinear(LinearPart* part, bool* has_variables) {
  *has_variables = false;
  bool first = true;
  while (true) {
    Section section;
    int length;
    absl::StatusOr<bool> at_section = AtSection(&section, &length);
    if (!at_section.ok()) return at_section.status();
    if (*at_section) break;
    absl::StatusOr<bool> at_label = AtLabel();
    if (!at_label.ok()) return at_label.status();
    if (*at_label) break;

    double sign = 1.0;
    bool signed_term = false;
    while (true) {
      absl::StatusOr<const Token*> t = Peek();
      if (!t.ok()) return t.status();
      if ((*t)->type == TokenType::kMinus) {
        sign = -sign;
      } else if ((*t)->type != TokenType::kPlus) {
        break;
      }
      signed_term = true;
      if (absl::Status s = Advance(); !s.ok()) return s;
    }
    // Terms after the first need a sign, so in "x y" the expression ends at y, and the caller then
    // fails wanting an operator.
    if (!first && !signed_term) break;
    if (signed_term) {
      // "x +" at the end of a section: the sign has no term.
      absl::StatusOr<bool> at_next_section = AtSection(&section, &length);
      // Without this check, a section word after a trailing sign would be read as a variable.
      if (!at_next_section.ok()) return at_next_section.status();
      if (*at_next_section) return Error("expected a term after a sign");
    }

    absl::StatusOr<const Token*> t = Peek();
    if (!t.ok()) return t.status();
    const Token token = **t;
    // An infinity word counts as a number, so "- inf" is a constant of minus infinity.
    if (token.type == TokenType::kNumber ||
        (token.type == TokenType::kName && IsInfinityWord(token.text))) {
      const double value =
          token.type == TokenType::kNumber ? token.value : kInfinity;
      if (absl::Status s = Advance(); !s.ok()) return s;
      absl::StatusOr<const Token*> next = Peek();
      if (!next.ok()) return next.status();
      bool is_term = IsVariableToken(**next, token);
      if (is_term && (*next)->line_start) is_term = false;
      if (is_term) {
        absl::StatusOr<const Token*> after = Peek(1);
        if (!after.ok()) return after.status();
        // In "3 c2: ..." the name labels the next row, so 3 is a constant.
        if ((*after)->type == TokenType::kColon) is_term = false;
      }
      if (is_term) {
        absl::StatusOr<int> var = Variable((*next)->text);
        if (!var.ok()) return var.status();
        part->terms.emplace_back(*var, sign * value);
        *has_variables = true;
        if (absl::Status s = Advance(); !s.ok()) return s;
      } else {
        part->constant += sign * value;
      }
    } else if (token.type == TokenType::kName) {
      absl::StatusOr<int> var = Variable(token.text);
      if (!var.ok()) return var.status();
      part->terms.emplace_back(*var, sign);
      *has_variables = true;
      if (absl::Status s = Advance(); !s.ok()) return s;
    } else if (signed_term) {
      // A sign followed by an operator, a colon or the end of input.
      return Error("expected a term after a sign");
    } else {
      break;
    }
    first = false;
  }
  return absl::OkStatus();
}

// Reads an optional label, then the objective terms. Coefficients add to the variable's objective
// coefficient, so "x + 2 x" gives 3. The constant becomes the objective offset and must be finite.
absl::Status LpParser::ParseObjective() {
  absl::StatusOr<bool> at_label = AtLabel();
  if (!at_label.ok()) return at_label.status();
  if (*at_label) {
    // "obj" is the writer's label for an objective without a name.
    const std::string_view label = (*Peek())->text;
    if (label != "obj") model_.set_objective_name(std::string(label));
    if (absl::Status s = Advance(); !s.ok()) return s;
    if (absl::Status s = Advance(); !s.ok()) return s;
  }
  LinearPart part;
  bool has_variables;
  if (absl::Status s = ParseLinear(&part, &has_variables); !s.ok()) return s;
  // Terms are added rather than set, so repeated variables sum.
  for (const auto& [var, coefficient] : part.terms) {
    MPVariableProto* v = model_.mutable_variable(var);
    v->set_objective_coefficient(v->objective_coefficient() + coefficient);
  }
  if (!std::isfinite(part.constant)) {
    return Error("the objective constant is not finite");
  }
  model_.set_objective_offset(part.constant);
  return absl::OkStatus();
}

// Reads one row: an optional unique label, an optional indicator prefix, then "terms op side",
// "number op number [op number]" or "number op terms [op number]". The expression's constant is
// moved into the sides. A "<=" row may complete the previous row instead of adding one.
absl::Status LpParser::ParseRow() {
  std::string name;
  absl::StatusOr<bool> at_label = AtLabel();
  if (!at_label.ok()) return at_label.status();
  if (*at_label) {
    name = std::string((*Peek())->text);
    if (absl::Status s = Advance(); !s.ok()) return s;
    if (absl::Status s = Advance(); !s.ok()) return s;
    // Only labelled rows are checked, so any number of unlabeled rows is allowed.
    if (!row_names_.emplace(name, 0).second) {
      return Error(absl::StrCat("duplicate row name \"", Excerpt(name), "\""));
    }
  }

  // Indicator: name = value -> row.
  bool is_indicator = false;
  int indicator_var = -1;
  int indicator_value = 0;
  {
    absl::StatusOr<const Token*> t0 = Peek(0);
    if (!t0.ok()) return t0.status();
    absl::StatusOr<const Token*> t1 = Peek(1);
    if (!t1.ok()) return t1.status();
    absl::StatusOr<const Token*> t2 = Peek(2);
    if (!t2.ok()) return t2.status();
    absl::StatusOr<const Token*> t3 = Peek(3);
    if (!t3.ok()) return t3.status();
    // An indicator needs exactly "name = number ->". The variable is created even if the row later
    // fails.
    if ((*t0)->type == TokenType::kName &&
        (*t1)->type == TokenType::kEqual &&
        (*t2)->type == TokenType::kNumber &&
        (*t3)->type == TokenType::kArrow) {
      // Only exactly 0 or 1 is allowed: 0.5 or 2 is refused.
      if ((*t2)->value != 0.0 && (*t2)->value != 1.0) {
        return Error("an indicator value must be 0 or 1");
      }
      indicator_value = (*t2)->value == 1.0 ? 1 : 0;
      absl::StatusOr<int> var = Variable((*t0)->text);
      if (!var.ok()) return var.status();
      indicator_var = *var;
      is_indicator = true;
      for (int i = 0; i < 4; ++i) {
        if (absl::Status s = Advance(); !s.ok()) return s;
      }
    }
  }

  auto read_operator = [&](TokenType* op) -> absl::Status {
    absl::StatusOr<const Token*> t = Peek();
    if (!t.ok()) return t.status();
    const TokenType type = (*t)->type;
    if (type != TokenType::kLess && type != TokenType::kGreater &&
        type != TokenType::kEqual) {
      return Error("expected <=, >= or =");
    }
    *op = type;
    return Advance();
  };

  LinearPart expression;
  bool has_variables;
  if (absl::Status s = ParseLinear(&expression, &has_variables); !s.ok()) {
    return s;
  }
  TokenType op1;
  if (absl::Status s = read_operator(&op1); !s.ok()) return s;
  double lower = -kInfinity;
  double upper = kInfinity;
  // Sets the bound that op gives to an expression compared with rhs; '=' fixes both bounds.
  auto apply = [&](TokenType op, double rhs) {
    // expression op rhs
    if (op == TokenType::kLess) {
      upper = rhs;
    } else if (op == TokenType::kGreater) {
      lower = rhs;
    } else {
      lower = upper = rhs;
    }
  };
  // After "left op1 ...": when a second operator follows, reads "op2 right"
  // and sets both bounds (a ranged row) and returns true; else false.
  auto read_range_end = [&](double left) -> absl::StatusOr<bool> {
    // Only a relation operator continues a range. For example, "1 <= x <= 4" gives lower 1 and
    // upper 4, and "4 >= x >= 1" gives upper 4 and lower 1. Mixed or '=' pairs are refused.
    absl::StatusOr<const Token*> t = Peek();
    if (!t.ok()) return t.status();
    const TokenType next = (*t)->type;
    if (next != TokenType::kLess && next != TokenType::kGreater &&
        next != TokenType::kEqual) {
      return false;
    }
    TokenType op2;
    if (absl::Status s = read_operator(&op2); !s.ok()) return s;
    if (op1 != op2 || op1 == TokenType::kEqual) {
      return Error("a ranged row needs two <= or two >=");
    }
    absl::StatusOr<double> right = ParseSignedNumber();
    if (!right.ok()) return right.status();
    if (op1 == TokenType::kLess) {
      lower = left;
      upper = *right;
    } else {
      upper = left;
      lower = *right;
    }
    return true;
  };
  // The one relation of "terms op side", the form the writer uses for
  // each half of a ranged row.
  TokenType relation = TokenType::kEnd;
  // With terms on the left, the right side must be one signed number. "x + 2 >= 5" sets lower 5
  // here, and the constant shift below makes it 3.
  if (has_variables) {
    absl::StatusOr<double> rhs = ParseSignedNumber();
    if (!rhs.ok()) return rhs.status();
    apply(op1, *rhs);
    relation = op1;
  } else {
    absl::StatusOr<bool> single = NextIsSingleNumber();
    if (!single.ok()) return single.status();
    // Both sides are constants. "2 <= 3" gives upper 3, shifted to 1 on an empty row. "2 <= 3 <=
    // 4" gives range [2, 4], and constant 3 shifts it to [-1, 1].
    if (*single) {
      absl::StatusOr<double> rhs = ParseSignedNumber();
      if (!rhs.ok()) return rhs.status();
      // A ranged row without variables: left op1 constant op2 right.
      absl::StatusOr<bool> ranged = read_range_end(expression.constant);
      if (!ranged.ok()) return ranged.status();
      if (*ranged) {
        expression.constant = *rhs;
      } else {
        apply(op1, *rhs);
        relation = op1;
      }
    } else {
      // left op1 expression [op2 right]
      const double left = expression.constant;
      expression = LinearPart();
      if (absl::Status s = ParseLinear(&expression, &has_variables); !s.ok()) {
        return s;
      }
      absl::StatusOr<bool> ranged = read_range_end(left);
      if (!ranged.ok()) return ranged.status();
      if (!*ranged) {
        // left op1 expression: the same as expression (flipped op1) left.
        if (op1 == TokenType::kLess) {
          lower = left;
        } else if (op1 == TokenType::kGreater) {
          upper = left;
        } else {
          lower = upper = left;
        }
      }
    }
  }
  // Moves the constant across: "x + 2 <= 5" becomes upper 3. An infinite constant is refused,
  // since infinity minus infinity would make a side NaN.
  if (expression.constant != 0.0) {
    if (!std::isfinite(expression.constant)) {
      return Error("a row constant is not finite");
    }
    lower -= expression.constant;
    upper -= expression.constant;
  }

  // The usual readers' value for an open side.
  if (lower == -kLpInfinity) lower = -kInfinity;
  // Only a side of exactly plus or minus kLpInfinity, after the shift, becomes open.
  if (upper == kLpInfinity) upper = kInfinity;
  // A lone zero term is how a row without terms is written.
  if (expression.terms.size() == 1 && expression.terms[0].second == 0.0) {
    // Only one term, with coefficient exactly zero, is cleared. "0 x + 0 y" keeps both terms.
    expression.terms.clear();
  }
  // Only a "<=" row of the plain form can be the upper half of a split ranged row.
  if (relation == TokenType::kLess &&
      JoinRangedHalf(name, is_indicator, indicator_var, indicator_value,
                     upper, expression.terms)) {
    return absl::OkStatus();
  }

  MPConstraintProto* constraint;
  if (is_indicator) {
    MPGeneralConstraintProto* general = model_.add_general_constraint();
    general->set_name(name);
    MPIndicatorConstraint* indicator = general->mutable_indicator_constraint();
    indicator->set_var_index(indicator_var);
    indicator->set_var_value(indicator_value);
    constraint = indicator->mutable_constraint();
  } else {
    constraint = model_.add_constraint();
    constraint->set_name(name);
  }
  constraint->set_lower_bound(lower);
  constraint->set_upper_bound(upper);
  for (const auto& [var, coefficient] : expression.terms) {
    constraint->add_var_index(var);
    constraint->add_coefficient(coefficient);
  }
  // Only a ">=" row of the plain form can start a pair. Any other row clears last_row_, so the two
  // halves must be adjacent.
  last_row_ = relation == TokenType::kGreater ? constraint : nullptr;
  last_row_label_ = std::move(name);
  last_row_indicator_ = is_indicator;
  last_row_indicator_var_ = indicator_var;
  last_row_indicator_value_ = indicator_value;
  return absl::OkStatus();
}

// A row "<n>: terms <= side" right after a row "<n>_low: terms >= side" of
// the same kind and terms is the upper half of a ranged row that the writer
// split in two: it sets the upper side of that row, which takes the name
// "<n>" ("_R<index>" meaning no name).
bool LpParser::JoinRangedHalf(
    const std::string& name, bool is_indicator, int indicator_var,
    int indicator_value, double upper,
    const std::vector<std::pair<int, double>>& terms) {
  MPConstraintProto* previous = last_row_;
  // The halves join only when they are both plain or both indicators on the same variable and
  // value, the previous label is this name plus "_low", and the term lists are the same length.
  if (previous == nullptr || name.empty() ||
      is_indicator != last_row_indicator_ ||
      (is_indicator && (indicator_var != last_row_indicator_var_ ||
                        indicator_value != last_row_indicator_value_)) ||
      last_row_label_ != absl::StrCat(name, Absl(kLpLowSuffix)) ||
      previous->var_index_size() != static_cast<int>(terms.size())) {
    return false;
  }
  // Terms must match in order, with exactly equal coefficients. The same terms in another order do
  // not join.
  for (size_t k = 0; k < terms.size(); ++k) {
    if (previous->var_index(k) != terms[k].first ||
        previous->coefficient(k) != terms[k].second) {
      return false;
    }
  }
  // Cleared so that a third row cannot join the same row again.
  last_row_ = nullptr;
  previous->set_upper_bound(upper);
  // last_row_ is cleared by every other row, so the joined row is the last one added of its kind,
  // and its index is the list size minus one.
  const int index = is_indicator ? model_.general_constraint_size() - 1
                                 : model_.constraint_size() - 1;
  // The third linear row written without a name, for instance, is read as "_R2_low" and "_R2" and
  // joins back with no name. The same labels at another index keep "_R2".
  const bool unnamed =
      name == absl::StrCat(Absl(kLpUnnamedRangePrefix), index);
  std::string joined = unnamed ? std::string() : name;
  if (is_indicator) {
    model_.mutable_general_constraint(index)->set_name(joined);
  } else {
    previous->set_name(joined);
  }
  // Both labels were reserved in ParseRow. The "_low" label is freed, and "_R" labels are freed
  // too, so the joined row holds only a real name.
  row_names_.erase(last_row_label_);
  if (unnamed) row_names_.erase(name);
  return true;
}

// Reads one bound: "x free", "x op value", or "value op x [op value]". A single bound leaves the
// other side as it was, so "x <= 5" keeps lower bound 0.
absl::Status LpParser::ParseBound() {
  absl::StatusOr<const Token*> t = Peek();
  if (!t.ok()) return t.status();
  auto read_operator = [&](TokenType* op) -> absl::Status {
    absl::StatusOr<const Token*> token = Peek();
    if (!token.ok()) return token.status();
    const TokenType type = (*token)->type;
    if (type != TokenType::kLess && type != TokenType::kGreater &&
        type != TokenType::kEqual) {
      return Error("expected <=, >= or = in a bound");
    }
    *op = type;
    return Advance();
  };
  const Token first = **t;
  const bool starts_with_name = first.type == TokenType::kName &&
                                !IsInfinityWord(first.text);
  if (starts_with_name) {
    absl::StatusOr<int> var = Variable(first.text);
    if (!var.ok()) return var.status();
    if (absl::Status s = Advance(); !s.ok()) return s;
    MPVariableProto* v = model_.mutable_variable(*var);
    absl::StatusOr<const Token*> next = Peek();
    if (!next.ok()) return next.status();
    // "free", in any case, is recognized only right after a variable name.
    if ((*next)->type == TokenType::kName &&
        EqualsIgnoreCase((*next)->text, "free")) {
      v->set_lower_bound(-kInfinity);
      v->set_upper_bound(kInfinity);
      return Advance();
    }
    TokenType op;
    if (absl::Status s = read_operator(&op); !s.ok()) return s;
    absl::StatusOr<double> value = ParseSignedNumber();
    if (!value.ok()) return value.status();
    if (op == TokenType::kLess) {
      v->set_upper_bound(*value);
    } else if (op == TokenType::kGreater) {
      v->set_lower_bound(*value);
    } else {
      v->set_lower_bound(*value);
      v->set_upper_bound(*value);
    }
    return absl::OkStatus();
  }
  // value op name [op value]
  absl::StatusOr<double> left = ParseSignedNumber();
  // Reached for "-inf <= x <= 5" and the like; an infinity word is a number here.
  if (!left.ok()) return left.status();
  TokenType op1 = TokenType::kEqual;
  if (absl::Status s = read_operator(&op1); !s.ok()) return s;
  absl::StatusOr<const Token*> name = Peek();
  if (!name.ok()) return name.status();
  if ((*name)->type != TokenType::kName || IsInfinityWord((*name)->text)) {
    return Error("expected a variable in a bound");
  }
  absl::StatusOr<int> var = Variable((*name)->text);
  if (!var.ok()) return var.status();
  if (absl::Status s = Advance(); !s.ok()) return s;
  MPVariableProto* v = model_.mutable_variable(*var);
  // "3 <= x" sets lower 3, "3 >= x" sets upper 3, and "3 = x" fixes x and takes no second
  // operator.
  if (op1 == TokenType::kLess) {
    v->set_lower_bound(*left);
  } else if (op1 == TokenType::kGreater) {
    v->set_upper_bound(*left);
  } else {
    v->set_lower_bound(*left);
    v->set_upper_bound(*left);
    return absl::OkStatus();
  }
  absl::StatusOr<const Token*> next = Peek();
  if (!next.ok()) return next.status();
  const TokenType type = (*next)->type;
  // Without a second relation the bound is complete.
  if (type != TokenType::kLess && type != TokenType::kGreater) {
    return absl::OkStatus();
  }
  TokenType op2;
  if (absl::Status s = read_operator(&op2); !s.ok()) return s;
  // The direction must repeat: "1 <= x >= 0" is refused.
  if (op2 != op1) return Error("a double bound needs two <= or two >=");
  absl::StatusOr<double> right = ParseSignedNumber();
  if (!right.ok()) return right.status();
  if (op2 == TokenType::kLess) {
    v->set_upper_bound(*right);
  } else {
    v->set_lower_bound(*right);
  }
  return absl::OkStatus();
}

// Requires the objective section first, then alternates section words and entries until End.
// Anything after End is not read. Sections other than Generals and Binaries may appear at most
// once, and a second objective is refused.
absl::StatusOr<MPModelProto> LpParser::Parse() {
  Section section;
  int length;
  absl::StatusOr<bool> at_section = AtSection(&section, &length);
  if (!at_section.ok()) return at_section.status();
  if (!*at_section || section != Section::kObjective) {
    // AtSection already peeked this token successfully, so it is buffered.
    if ((*Peek())->type == TokenType::kEnd) {
      return absl::InvalidArgumentError("LP: empty input");
    }
    return Error("expected Minimize or Maximize first");
  }
  const std::string sense = absl::AsciiStrToLower(Absl((*Peek())->text));
  // Every maximize word begins with "max" and every minimize word with "min".
  model_.set_maximize(sense.substr(0, 3) == "max");
  if (absl::Status s = Advance(); !s.ok()) return s;
  if (absl::Status s = ParseObjective(); !s.ok()) return s;

  uint32_t seen = 1u << static_cast<int>(Section::kObjective);
  Section current = Section::kObjective;
  while (true) {
    absl::StatusOr<const Token*> t = Peek();
    if (!t.ok()) return t.status();
    // Input ran out before End.
    if ((*t)->type == TokenType::kEnd) {
      return absl::InvalidArgumentError(
          "LP: missing End (truncated input?)");
    }
    at_section = AtSection(&section, &length);
    if (!at_section.ok()) return at_section.status();
    if (*at_section) {
      if (section == Section::kEnd) break;
      // An unsupported section only becomes current; the error comes from its first entry in the
      // switch below, so an empty one passes.
      if (section == Section::kUnsupported) {
        // An empty one declares nothing (some writers end every MIP with
        // one): refused only at its first entry.
        unsupported_section_ = std::string((*t)->text);
        current = section;
        for (int i = 0; i < length; ++i) {
          if (absl::Status s = Advance(); !s.ok()) return s;
        }
        continue;
      }
      const uint32_t bit = 1u << static_cast<int>(section);
      if (section == Section::kObjective) {
        return Error("a second objective is not supported");
      }
      // For example, a second Bounds is refused, while Generals, Binaries, Generals is accepted.
      if ((seen & bit) && section != Section::kGenerals &&
          section != Section::kBinaries) {
        return Error("a section appears twice");
      }
      seen |= bit;
      current = section;
      for (int i = 0; i < length; ++i) {
        if (absl::Status s = Advance(); !s.ok()) return s;
      }
      continue;
    }
    // Entries go to the current section. An objective that ends on a token ParseObjective did not
    // take, such as an operator, falls to the default case.
    switch (current) {
      case Section::kConstraints:
        if (absl::Status s = ParseRow(); !s.ok()) return s;
        break;
      case Section::kBounds:
        if (absl::Status s = ParseBound(); !s.ok()) return s;
        break;
      case Section::kGenerals:
      // One name per step. Binaries also set bounds 0 and 1, replacing earlier bounds; a later
      // Bounds section may change them again.
      case Section::kBinaries: {
        const Token token = **t;
        if (token.type != TokenType::kName) {
          return Error("expected a variable name");
        }
        absl::StatusOr<int> var = Variable(token.text);
        if (!var.ok()) return var.status();
        MPVariableProto* v = model_.mutable_variable(*var);
        v->set_is_integer(true);
        if (current == Section::kBinaries) {
          v->set_lower_bound(0.0);
          v->set_upper_bound(1.0);
        }
        if (absl::Status s = Advance(); !s.ok()) return s;
        break;
      }
      case Section::kUnsupported:
        return Error(absl::StrCat("section \"", Excerpt(unsupported_section_),
                                  "\" is not supported"));
      default:
        return Error(absl::StrCat("unexpected \"", Excerpt((*t)->text),
                                  "\" after the objective"));
    }
  }
  return std::move(model_);
}

// The model name travels in a "\Problem name: <name>" comment among the
// comment lines at the top, where our writer puts it.
std::string ModelName(std::string_view data) {
  // Scans only the comment lines at the very top, stops at the first other line, and strips a
  // trailing CR. It returns an empty name when no such line is found.
  constexpr std::string_view kPrefix = "\\Problem name: ";
  while (!data.empty() && data[0] == '\\') {
    std::string_view line = data.substr(0, data.find('\n'));
    // On a last line without a newline, find gives npos, the line is the whole rest, and min stops
    // the removal at the end.
    data.remove_prefix(std::min(data.size(), line.size() + 1));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, kPrefix.size()) == kPrefix) {
      return std::string(line.substr(kPrefix.size()));
    }
  }
  return "";
}

}  // namespace

absl::StatusOr<MPModelProto> LpDataToMPModelProto(std::string_view lp_data) {
  absl::StatusOr<MPModelProto> model = LpParser(lp_data).Parse();
  // A failed parse is logged and returned unchanged.
  if (!model.ok()) KELVANE_LOG(WARNING) << "Invalid LP: " << model.status();
  if (!model.ok()) return model;
  // The name comes from the raw text, because the lexer skips comments.
  model->set_name(ModelName(lp_data));
  return model;
}

// A read error is returned as is, without the parse warning.
absl::StatusOr<MPModelProto> LpFileToMPModelProto(const std::string& path) {
  absl::StatusOr<std::string> data = ReadTextFileToString(path);
  if (!data.ok()) return data.status();
  return LpDataToMPModelProto(*data);
}

}  // namespace velmora
