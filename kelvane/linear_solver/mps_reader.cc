// MPS reader: one pass over the text, tokens are views into it, names map to
// indices through a table made for them, so a large file costs no per-token
// allocation, and its time grows with its size: nothing is done per entry
// that costs more in a larger model (see NameTable, QueueEntry and
// FillConstraints).  Free format is tried first; a file that fails there is
// read again under the fixed column layout (names with spaces), and if both
// fail the free-format error is reported, since it names the first real
// problem.
#include "kelvane/linear_solver/mps_reader.h"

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
#include "absl/hash/hash.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "kelvane/base/logging.h"
#include "kelvane/util/excerpt.h"
#include "kelvane/util/file_util.h"

namespace velmora {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Data lines carry at most six fields; one more lets us report the excess.
constexpr int kMaxTokens = 7;

// Parses a whole token as a finite or infinite number; NaN is refused because
// no bound or coefficient can mean it.
bool ParseNumber(std::string_view s, double* value) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) return false;
  }
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, *value);
  if (ec == std::errc::result_out_of_range && ptr == end) {
    // Values below the smallest normal number are still numbers; only an
    // overflow is an error.  Rare, so a copy is fine here.
    const std::string copy(s);
    char* copy_end = nullptr;
    const double v = std::strtod(copy.c_str(), &copy_end);
    if (copy_end != copy.c_str() + copy.size() || std::isinf(v)) return false;
    *value = v;
    return true;
  }
  if (ec != std::errc() || ptr != end) return false;
  return !std::isnan(*value);
}

// This abseil keeps its own string_view type; names cross over through this.
absl::string_view Absl(std::string_view s) {
  return absl::string_view(s.data(), s.size());
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

enum class Section {
  kNone,
  kName,
  kObjSense,
  kObjName,
  kRows,
  kColumns,
  kRhs,
  kRanges,
  kBounds,
  kIndicators,
  kQuadObj,   // Quadratic objective, one triangle.
  kQMatrix,   // Quadratic objective, both triangles.
};

// Per-row data, gathered while reading and turned into bounds at the end so
// that RHS and RANGES may come in either order.
struct RowData {
  char type;             // 'N', 'E', 'L' or 'G'.
  int constraint;        // Index in the model; -1 for N rows.
  bool has_rhs = false;
  bool has_range = false;
  bool is_indicator = false;
  double rhs = 0.0;
  double range = 0.0;
};

// One COLUMNS entry of a constraint, kept until the end of the file.
struct Entry {
  int constraint;
  int column;
  double value;
};

// What an entry of COLUMNS needs of its row, kept beside the row's name in
// the name table so that an entry touches one place of memory: the lookup
// of a row is what a large file spends most of its time on.
struct RowRef {
  int row;
  int constraint;        // As RowData::constraint.
  int last_column = -1;  // Column of the latest entry: finds duplicates.
};

// Names to small records: open addressing with linear probing over a
// power-of-two array kept at most half full.  A slot holds the record and
// the name itself when it is short (most are; a longer one is a pointer to
// the text, which must outlive the table), so that finding a name touches
// one place of memory, which the reader fetches ahead while it reads on.
template <typename Value>
class NameTable {
 public:
  // Longer names are refused by the reader.
  static constexpr size_t kMaxNameLength = std::numeric_limits<uint32_t>::max();

  static uint64_t Hash(std::string_view name) {
    return absl::Hash<absl::string_view>()(Absl(name));
  }
  // The record of `name` (whose Hash is `hash`), or nullptr.
  Value* Find(std::string_view name, uint64_t hash) {
    if (slots_.empty()) return nullptr;
    const uint32_t tag = Tag(hash);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.tag == 0) return nullptr;
      if (slot.tag == tag && slot.Name() == name) return &slot.value;
    }
  }
  Value* Find(std::string_view name) { return Find(name, Hash(name)); }
  void Prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask_]);
  }
  // Adds `name` with `value`; false, and no change, when it is there.
  bool Insert(std::string_view name, const Value& value) {
    return Insert(name, Hash(name), value);
  }
  bool Insert(std::string_view name, uint64_t hash, const Value& value) {
    if (2 * (size_ + 1) > slots_.size()) Grow();
    Slot* slot = FindSlot(name, hash);
    if (slot->tag != 0) return false;
    slot->Set(Tag(hash), name, value);
    ++size_;
    return true;
  }

 private:
  static constexpr size_t kInline = 12;
  struct alignas(32) Slot {
    uint32_t tag = 0;  // 0: empty.
    uint32_t size = 0;
    char bytes[kInline];  // The name, or a pointer to it.
    Value value;

    std::string_view Name() const {
      if (size <= kInline) return std::string_view(bytes, size);
      const char* data;
      std::memcpy(&data, bytes, sizeof(data));
      return std::string_view(data, size);
    }
    void Set(uint32_t t, std::string_view name, const Value& v) {
      tag = t;
      size = static_cast<uint32_t>(name.size());
      if (name.size() <= kInline) {
        std::memcpy(bytes, name.data(), name.size());
      } else {
        const char* data = name.data();
        std::memcpy(bytes, &data, sizeof(data));
      }
      value = v;
    }
  };
  static_assert(sizeof(const char*) <= kInline);

  static uint32_t Tag(uint64_t hash) {
    return static_cast<uint32_t>(hash >> 32) | 1u;
  }
  // The slot of `name`, or the empty one where it would go.
  Slot* FindSlot(std::string_view name, uint64_t hash) {
    const uint32_t tag = Tag(hash);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.tag == 0 || (slot.tag == tag && slot.Name() == name)) {
        return &slot;
      }
    }
  }
  void Grow() {
    std::vector<Slot> old(std::max<size_t>(16, 2 * slots_.size()));
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.tag == 0) continue;
      *FindSlot(slot.Name(), Hash(slot.Name())) = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

struct IndicatorData {
  int row;
  int column;
  int value;
};

class MpsReader {
 public:
  MpsReader(std::string_view data, bool fixed_format)
      : data_(data), fixed_format_(fixed_format) {}

  absl::StatusOr<MPModelProto> Parse();

 private:
  absl::Status Error(std::string_view message) const {
    return absl::InvalidArgumentError(
        absl::StrCat("MPS line ", line_number_, ": ", Absl(message)));
  }

  absl::Status ProcessLine(std::string_view line);
  absl::Status ProcessHeader(std::string_view line);
  absl::Status SplitFree(std::string_view line);
  absl::Status SplitFixed(std::string_view line);
  absl::Status ProcessSenseValue(std::string_view value);
  absl::Status ProcessRow();
  absl::Status ProcessColumn();
  absl::Status QueueColumn(int column, std::string_view name);
  absl::Status QueueEntry(int column, std::string_view row_name,
                          std::string_view value_text);
  absl::Status ProcessEntry(int column, std::string_view row_name,
                            uint64_t row_hash, std::string_view value_text);
  absl::Status DrainEntries();
  absl::Status ProcessRhsOrRange(bool is_range);
  absl::Status ProcessBound();
  absl::Status ProcessIndicator();
  absl::Status ProcessQuadraticEntry();
  void FillConstraints();
  absl::Status FinishQuadraticObjective();
  absl::Status Finish();

  absl::StatusOr<RowRef*> FindRowRef(std::string_view name, uint64_t hash) {
    RowRef* ref = row_index_.Find(name, hash);
    if (ref == nullptr) {
      return Error(absl::StrCat("unknown row \"", Excerpt(name), "\""));
    }
    return ref;
  }
  // RHS, RANGES and BOUNDS usually name their rows and columns in the order
  // of the file: the one after the latest found, or it again, is tried
  // before the name index, which in a large model costs a cache miss.
  static int NextInOrder(const std::vector<std::string_view>& names,
                         int* latest, std::string_view name) {
    for (int candidate : {*latest + 1, *latest}) {
      if (candidate >= 0 && candidate < static_cast<int>(names.size()) &&
          names[candidate] == name) {
        *latest = candidate;
        return candidate;
      }
    }
    return -1;
  }
  absl::StatusOr<int> FindRow(std::string_view name) {
    if (int row = NextInOrder(row_names_, &latest_row_, name); row >= 0) {
      return row;
    }
    absl::StatusOr<RowRef*> ref =
        FindRowRef(name, NameTable<RowRef>::Hash(name));
    if (!ref.ok()) return ref.status();
    latest_row_ = (*ref)->row;
    return latest_row_;
  }
  absl::StatusOr<int> FindColumn(std::string_view name) {
    if (int column = NextInOrder(column_names_, &latest_column_, name);
        column >= 0) {
      return column;
    }
    const int* found = column_index_.Find(name);
    if (found == nullptr) {
      return Error(absl::StrCat("unknown column \"", Excerpt(name), "\""));
    }
    latest_column_ = *found;
    return latest_column_;
  }
  absl::StatusOr<double> Number(std::string_view text) const {
    double value;
    if (!ParseNumber(text, &value)) {
      return Error(absl::StrCat("invalid number \"", Excerpt(text), "\""));
    }
    return value;
  }

  std::string_view data_;
  bool fixed_format_;
  int64_t line_number_ = 0;
  std::array<std::string_view, kMaxTokens> tokens_;
  int num_tokens_ = 0;

  MPModelProto model_;
  Section section_ = Section::kNone;
  uint32_t seen_sections_ = 0;
  bool seen_endata_ = false;
  std::string_view objective_name_;  // From OBJNAME; empty: first N row.
  int objective_row_ = -1;
  std::string_view objective_row_name_;  // The name of objective_row_.

  std::vector<RowData> rows_;
  NameTable<RowRef> row_index_;
  std::vector<std::string_view> row_names_;  // By row, as views of the text.
  int latest_row_ = -1;                      // Of FindRow.
  int num_constraints_ = 0;

  NameTable<int> column_index_;
  std::vector<std::string_view> column_names_;
  int latest_column_ = -1;  // Of FindColumn.
  std::string_view current_column_name_;
  int current_column_ = -1;
  int objective_last_column_ = -1;  // Column of the latest objective entry.
  bool in_integer_block_ = false;
  std::vector<char> lower_bound_set_;  // Per column: an explicit lower bound.
  std::vector<char> bound_seen_;       // Per column: any BOUNDS entry.

  std::string_view rhs_set_name_;
  bool rhs_set_seen_ = false;
  std::string_view range_set_name_;
  bool range_set_seen_ = false;
  std::string_view bound_set_name_;
  bool bound_set_seen_ = false;

  std::vector<Entry> entries_;  // In the order of the file.
  struct QueuedEntry {
    int column;
    std::string_view row_name;  // The column's name for a new column.
    uint64_t row_hash;          // Hash of row_name.
    bool new_column;            // A column to enter into column_index_.
    std::string_view value_text;
    int64_t line_number;
  };
  static constexpr int kQueueLength = 16;
  std::array<QueuedEntry, kQueueLength> queue_;
  int queue_size_ = 0;
  std::vector<IndicatorData> indicators_;

  // Entries of QUADOBJ or QMATRIX by (column, column), as the file gives them.
  absl::flat_hash_map<std::pair<int, int>, double> quadratic_entries_;
};

absl::StatusOr<MPModelProto> MpsReader::Parse() {
  size_t pos = 0;
  while (pos < data_.size() && !seen_endata_) {
    size_t end = data_.find('\n', pos);
    if (end == std::string_view::npos) end = data_.size();
    std::string_view line = data_.substr(pos, end - pos);
    pos = end + 1;
    ++line_number_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (absl::Status s = ProcessLine(line); !s.ok()) {
      // Entries of earlier lines come first.
      absl::Status queued = DrainEntries();
      return queued.ok() ? s : queued;
    }
  }
  if (absl::Status s = DrainEntries(); !s.ok()) return s;
  if (!seen_endata_) {
    return absl::InvalidArgumentError(
        data_.empty() ? "MPS: empty input"
                      : "MPS: missing ENDATA (truncated input?)");
  }
  if (absl::Status s = Finish(); !s.ok()) return s;
  return std::move(model_);
}

absl::Status MpsReader::ProcessLine(std::string_view line) {
  if (line.empty() || line[0] == '*') return absl::OkStatus();
  for (char c : line) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) {
      return Error("invalid character (binary data?)");
    }
  }
  if (!IsBlank(line[0])) return ProcessHeader(line);
  if (Trim(line).empty()) return absl::OkStatus();

  switch (section_) {
    case Section::kObjSense:
    case Section::kObjName: {
      if (absl::Status s = SplitFree(line); !s.ok()) return s;
      if (num_tokens_ != 1) return Error("expected a single value");
      if (section_ == Section::kObjSense) return ProcessSenseValue(tokens_[0]);
      objective_name_ = tokens_[0];
      return absl::OkStatus();
    }
    case Section::kNone:
    case Section::kName:
      return Error("data line outside of any section");
    default:
      break;
  }
  if (absl::Status s = fixed_format_ ? SplitFixed(line) : SplitFree(line);
      !s.ok()) {
    return s;
  }
  switch (section_) {
    case Section::kRows:
      return ProcessRow();
    case Section::kColumns:
      return ProcessColumn();
    case Section::kRhs:
      return ProcessRhsOrRange(/*is_range=*/false);
    case Section::kRanges:
      return ProcessRhsOrRange(/*is_range=*/true);
    case Section::kBounds:
      return ProcessBound();
    case Section::kIndicators:
      return ProcessIndicator();
    case Section::kQuadObj:
    case Section::kQMatrix:
      return ProcessQuadraticEntry();
    default:
      return Error("data line outside of any section");
  }
}

absl::Status MpsReader::ProcessHeader(std::string_view line) {
  if (absl::Status s = DrainEntries(); !s.ok()) return s;
  size_t word_end = 0;
  while (word_end < line.size() && !IsBlank(line[word_end])) ++word_end;
  const std::string keyword =
      absl::AsciiStrToUpper(Absl(line.substr(0, word_end)));
  const std::string_view rest = Trim(line.substr(word_end));

  Section next;
  if (keyword == "NAME") {
    next = Section::kName;
  } else if (keyword == "OBJSENSE") {
    next = Section::kObjSense;
  } else if (keyword == "OBJNAME") {
    next = Section::kObjName;
  } else if (keyword == "ROWS") {
    next = Section::kRows;
  } else if (keyword == "COLUMNS") {
    next = Section::kColumns;
  } else if (keyword == "RHS") {
    next = Section::kRhs;
  } else if (keyword == "RANGES") {
    next = Section::kRanges;
  } else if (keyword == "BOUNDS") {
    next = Section::kBounds;
  } else if (keyword == "INDICATORS") {
    next = Section::kIndicators;
  } else if (keyword == "QUADOBJ") {
    next = Section::kQuadObj;
  } else if (keyword == "QMATRIX") {
    next = Section::kQMatrix;
  } else if (keyword == "ENDATA") {
    seen_endata_ = true;
    return absl::OkStatus();
  } else if (keyword == "SOS" || keyword == "QSECTION" ||
             keyword == "QCMATRIX" ||
             keyword == "CSECTION" || keyword == "GENCONS" ||
             keyword == "PWLOBJ") {
    return Error(absl::StrCat("section ", keyword, " is not supported"));
  } else {
    return Error(absl::StrCat("unknown section \"", Excerpt(keyword), "\""));
  }

  const uint32_t bit = 1u << static_cast<int>(next);
  if (seen_sections_ & bit) {
    return Error(absl::StrCat("section ", keyword, " appears twice"));
  }
  seen_sections_ |= bit;
  if (next == Section::kObjName &&
      (seen_sections_ & (1u << static_cast<int>(Section::kRows)))) {
    // The objective row is chosen while the rows are read.
    return Error("OBJNAME must come before ROWS");
  }
  // Many files leave the last integer block open: COLUMNS ends it.
  if (section_ == Section::kColumns) in_integer_block_ = false;
  if ((next == Section::kColumns || next == Section::kRhs ||
       next == Section::kRanges || next == Section::kIndicators) &&
      !(seen_sections_ & (1u << static_cast<int>(Section::kRows)))) {
    return Error(absl::StrCat("section ", keyword, " before ROWS"));
  }
  if ((next == Section::kQuadObj || next == Section::kQMatrix) &&
      (seen_sections_ & (1u << static_cast<int>(Section::kQuadObj))) &&
      (seen_sections_ & (1u << static_cast<int>(Section::kQMatrix)))) {
    return Error("QUADOBJ and QMATRIX cannot both appear");
  }
  if ((next == Section::kQuadObj || next == Section::kQMatrix) &&
      !(seen_sections_ & (1u << static_cast<int>(Section::kColumns)))) {
    return Error(absl::StrCat("section ", keyword, " before COLUMNS"));
  }
  section_ = next;

  if (next == Section::kName) {
    model_.set_name(std::string(rest));
    return absl::OkStatus();
  }
  if (rest.empty()) return absl::OkStatus();
  // Free-form variants put the value on the header line.
  if (next == Section::kObjSense) {
    if (rest.find_first_of(" \t") != std::string_view::npos) {
      return Error("expected a single value after OBJSENSE");
    }
    return ProcessSenseValue(rest);
  }
  if (next == Section::kObjName) {
    if (rest.find_first_of(" \t") != std::string_view::npos) {
      return Error("expected a single value after OBJNAME");
    }
    objective_name_ = rest;
    return absl::OkStatus();
  }
  // Other headers may carry trailing text in some files (e.g. "RHS" set
  // names written on the header); it carries no meaning, so ignore it.
  return absl::OkStatus();
}

absl::Status MpsReader::ProcessSenseValue(std::string_view value) {
  const std::string sense = absl::AsciiStrToUpper(Absl(value));
  if (sense == "MAX" || sense == "MAXIMIZE") {
    model_.set_maximize(true);
  } else if (sense == "MIN" || sense == "MINIMIZE") {
    model_.set_maximize(false);
  } else {
    return Error(absl::StrCat("invalid objective sense \"", Excerpt(value),
                              "\""));
  }
  return absl::OkStatus();
}

absl::Status MpsReader::SplitFree(std::string_view line) {
  num_tokens_ = 0;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    const size_t start = i;
    while (i < n && !IsBlank(line[i])) ++i;
    if (num_tokens_ == kMaxTokens) return Error("too many fields");
    tokens_[num_tokens_++] = line.substr(start, i - start);
  }
  return absl::OkStatus();
}

// Fixed layout: fields at columns 2-3, 5-12, 15-22, 25-36, 40-47 and 50-61.
// Blank fields are dropped, so the field counts match the free format.
absl::Status MpsReader::SplitFixed(std::string_view line) {
  static constexpr std::array<std::pair<size_t, size_t>, 6> kFields = {{
      {1, 3}, {4, 12}, {14, 22}, {24, 36}, {39, 47}, {49, 61}}};
  num_tokens_ = 0;
  size_t previous_end = 0;
  for (const auto& [begin, end] : kFields) {
    if (begin >= line.size()) break;
    for (size_t i = previous_end; i < begin; ++i) {
      if (!IsBlank(line[i])) return Error("text outside the fixed fields");
    }
    std::string_view field = Trim(line.substr(begin, end - begin));
    if (!field.empty()) tokens_[num_tokens_++] = field;
    previous_end = end;
  }
  return absl::OkStatus();
}

absl::Status MpsReader::ProcessRow() {
  if (num_tokens_ != 2) return Error("a row line needs a type and a name");
  const std::string_view type_text = tokens_[0];
  if (type_text.size() != 1) {
    return Error(absl::StrCat("invalid row type \"", Excerpt(type_text), "\""));
  }
  const char type = absl::ascii_toupper(type_text[0]);
  if (type != 'N' && type != 'E' && type != 'L' && type != 'G') {
    return Error(absl::StrCat("invalid row type \"", Excerpt(type_text), "\""));
  }
  const std::string_view name = tokens_[1];
  const int row = static_cast<int>(rows_.size());
  if (name.size() > NameTable<RowRef>::kMaxNameLength) {
    return Error("row name too long");
  }
  const int constraint = type == 'N' ? -1 : num_constraints_;
  if (!row_index_.Insert(name, RowRef{row, constraint})) {
    return Error(absl::StrCat("duplicate row \"", Excerpt(name), "\""));
  }
  RowData data;
  data.type = type;
  data.constraint = -1;
  if (type == 'N') {
    // The first N row is the objective unless OBJNAME chose one; others are
    // free rows without meaning here and their entries are dropped.
    if (objective_name_.empty() ? objective_row_ < 0
                                : name == objective_name_) {
      objective_row_ = row;
      objective_row_name_ = name;
    }
  } else {
    data.constraint = num_constraints_++;
    MPConstraintProto* constraint = model_.add_constraint();
    constraint->set_name(std::string(name));
  }
  rows_.push_back(data);
  row_names_.push_back(name);
  return absl::OkStatus();
}

absl::Status MpsReader::ProcessColumn() {
  if (num_tokens_ == 3 &&
      (tokens_[1] == "'MARKER'" || tokens_[1] == "MARKER")) {
    const std::string marker = absl::AsciiStrToUpper(Absl(tokens_[2]));
    if (marker == "'INTORG'" || marker == "INTORG") {
      if (in_integer_block_) return Error("nested INTORG marker");
      in_integer_block_ = true;
    } else if (marker == "'INTEND'" || marker == "INTEND") {
      if (!in_integer_block_) return Error("INTEND marker without INTORG");
      in_integer_block_ = false;
    } else {
      return Error(absl::StrCat("unknown marker \"", Excerpt(tokens_[2]),
                                "\""));
    }
    return absl::OkStatus();
  }
  if (num_tokens_ != 3 && num_tokens_ != 5) {
    return Error("a column line needs a column, then one or two row/value "
                 "pairs");
  }
  const std::string_view name = tokens_[0];
  if (current_column_ < 0 || name != current_column_name_) {
    const int column = model_.variable_size();
    if (name.size() > NameTable<int>::kMaxNameLength) {
      return Error("column name too long");
    }
    if (absl::Status s = QueueColumn(column, name); !s.ok()) return s;
    MPVariableProto* variable = model_.add_variable();
    variable->set_name(std::string(name));
    variable->set_lower_bound(0.0);
    variable->set_upper_bound(kInfinity);
    variable->set_objective_coefficient(0.0);
    variable->set_is_integer(in_integer_block_);
    lower_bound_set_.push_back(0);
    bound_seen_.push_back(0);
    column_names_.push_back(name);
    current_column_name_ = name;
    current_column_ = column;
  } else if (model_.variable(current_column_).is_integer() !=
             in_integer_block_) {
    return Error(absl::StrCat("column \"", Excerpt(name),
                              "\" is split by an integer marker"));
  }
  if (absl::Status s = QueueEntry(current_column_, tokens_[1], tokens_[2]);
      !s.ok()) {
    return s;
  }
  if (num_tokens_ == 5) {
    return QueueEntry(current_column_, tokens_[3], tokens_[4]);
  }
  return absl::OkStatus();
}

// Entries wait a few lines in a queue, their row's slot in the name index
// fetched into the cache meanwhile: in a large file, the rows of successive
// entries are far apart in memory, and looking each up as it is read would
// wait for memory once per entry.  They are handled in the order of the
// file, and every other error is reported only after the queue is drained,
// so the first problem of the file is still the one reported.
absl::Status MpsReader::QueueEntry(int column, std::string_view row_name,
                                   std::string_view value_text) {
  if (queue_size_ == kQueueLength) {
    if (absl::Status s = DrainEntries(); !s.ok()) return s;
  }
  const uint64_t hash = NameTable<RowRef>::Hash(row_name);
  row_index_.Prefetch(hash);
  queue_[queue_size_++] = {column,     row_name, hash, /*new_column=*/false,
                           value_text, line_number_};
  return absl::OkStatus();
}

// A new column's name joins the name table through the same queue, for the
// same reason (its slot is as far from the last one), and in the order of
// the file, which finds a column that appears again where it did before.
absl::Status MpsReader::QueueColumn(int column, std::string_view name) {
  if (queue_size_ == kQueueLength) {
    if (absl::Status s = DrainEntries(); !s.ok()) return s;
  }
  const uint64_t hash = NameTable<int>::Hash(name);
  column_index_.Prefetch(hash);
  queue_[queue_size_++] = {column, name, hash, /*new_column=*/true, {},
                           line_number_};
  return absl::OkStatus();
}

absl::Status MpsReader::DrainEntries() {
  const int64_t line_number = line_number_;
  absl::Status status;
  for (int i = 0; i < queue_size_ && status.ok(); ++i) {
    const QueuedEntry& entry = queue_[i];
    line_number_ = entry.line_number;
    if (!entry.new_column) {
      status = ProcessEntry(entry.column, entry.row_name, entry.row_hash,
                            entry.value_text);
    } else if (!column_index_.Insert(entry.row_name, entry.row_hash,
                                     entry.column)) {
      status = Error(absl::StrCat("column \"", Excerpt(entry.row_name),
                                  "\" appears again after other columns"));
    }
  }
  queue_size_ = 0;
  line_number_ = line_number;
  return status;
}

absl::Status MpsReader::ProcessEntry(int column, std::string_view row_name,
                                     uint64_t row_hash,
                                     std::string_view value_text) {
  absl::StatusOr<RowRef*> ref = FindRowRef(row_name, row_hash);
  if (!ref.ok()) return ref.status();
  absl::StatusOr<double> value = Number(value_text);
  if (!value.ok()) return value.status();
  RowRef& data = **ref;
  if (data.constraint < 0) {
    if (data.row != objective_row_) return absl::OkStatus();
    if (objective_last_column_ == column) {
      return Error(absl::StrCat("duplicate entry for column \"",
                                Excerpt(model_.variable(column).name()),
                                "\" in the objective"));
    }
    objective_last_column_ = column;
    model_.mutable_variable(column)->set_objective_coefficient(*value);
    return absl::OkStatus();
  }
  if (data.last_column == column) {
    return Error(absl::StrCat("duplicate entry for column \"",
                              Excerpt(model_.variable(column).name()),
                              "\" in row \"",
                              Excerpt(row_name), "\""));
  }
  data.last_column = column;
  entries_.push_back({data.constraint, column, *value});
  return absl::OkStatus();
}

// Moves the COLUMNS entries into their constraints, each row's in the order
// of the file.  Entries come column by column, so their rows are scattered;
// appending each to its row's repeated fields as it was read cost a cache
// miss and now and then a reallocation per entry, which made large files
// slower per byte.  Here a count per row sizes each row once, a stable
// counting sort gathers the rows, and every constraint is filled in one go.
void MpsReader::FillConstraints() {
  std::vector<int64_t> start(num_constraints_ + 1, 0);
  for (const Entry& entry : entries_) ++start[entry.constraint + 1];
  for (int c = 0; c < num_constraints_; ++c) start[c + 1] += start[c];
  std::vector<int> columns(entries_.size());
  std::vector<double> values(entries_.size());
  {
    std::vector<int64_t> fill(start.begin(), start.end() - 1);
    for (const Entry& entry : entries_) {
      const int64_t pos = fill[entry.constraint]++;
      columns[pos] = entry.column;
      values[pos] = entry.value;
    }
  }
  std::vector<Entry>().swap(entries_);
  for (int c = 0; c < num_constraints_; ++c) {
    if (start[c] == start[c + 1]) continue;
    MPConstraintProto* constraint = model_.mutable_constraint(c);
    constraint->mutable_var_index()->Add(columns.begin() + start[c],
                                         columns.begin() + start[c + 1]);
    constraint->mutable_coefficient()->Add(values.begin() + start[c],
                                           values.begin() + start[c + 1]);
  }
}

absl::Status MpsReader::ProcessRhsOrRange(bool is_range) {
  // An odd field count starts with the set name.
  if (num_tokens_ < 2 || num_tokens_ > 5) {
    return Error("expected [set] row value [row value]");
  }
  int first = 0;
  if (num_tokens_ % 2 == 1) {
    std::string_view& set_name = is_range ? range_set_name_ : rhs_set_name_;
    bool& set_seen = is_range ? range_set_seen_ : rhs_set_seen_;
    if (!set_seen) {
      set_seen = true;
      set_name = tokens_[0];
    } else if (set_name != tokens_[0]) {
      return Error(absl::StrCat("a second ", is_range ? "RANGES" : "RHS",
                                " set \"", Excerpt(tokens_[0]),
                                "\" is not supported"));
    }
    first = 1;
  }
  for (int i = first; i + 1 < num_tokens_; i += 2) {
    absl::StatusOr<int> row = FindRow(tokens_[i]);
    if (!row.ok()) return row.status();
    absl::StatusOr<double> value = Number(tokens_[i + 1]);
    if (!value.ok()) return value.status();
    RowData& data = rows_[*row];
    if (is_range) {
      if (data.type == 'N') {
        return Error(absl::StrCat("range on objective row \"",
                                  Excerpt(tokens_[i]), "\""));
      }
      if (data.has_range) {
        return Error(absl::StrCat("second range for row \"",
                                  Excerpt(tokens_[i]), "\""));
      }
      if (std::isinf(*value)) {
        return Error(absl::StrCat("infinite range for row \"",
                                  Excerpt(tokens_[i]), "\""));
      }
      data.has_range = true;
      data.range = *value;
    } else {
      if (data.has_rhs) {
        return Error(absl::StrCat("second right-hand side for row \"",
                                  Excerpt(tokens_[i]), "\""));
      }
      data.has_rhs = true;
      data.rhs = *value;
      // The objective's right-hand side is minus the objective constant.
      if (*row == objective_row_) model_.set_objective_offset(-*value);
    }
  }
  return absl::OkStatus();
}

absl::Status MpsReader::ProcessBound() {
  if (num_tokens_ < 2 || num_tokens_ > 4) {
    return Error("expected type [set] column [value]");
  }
  const std::string type = absl::AsciiStrToUpper(Absl(tokens_[0]));
  if (type == "SC") {
    return Error("semi-continuous bounds (SC) are not supported");
  }
  const bool needs_value = type == "UP" || type == "LO" || type == "FX" ||
                           type == "LI" || type == "UI";
  const bool takes_no_value =
      type == "FR" || type == "MI" || type == "PL" || type == "BV";
  if (!needs_value && !takes_no_value) {
    return Error(absl::StrCat("unknown bound type \"", Excerpt(tokens_[0]),
                              "\""));
  }
  std::string_view set_name;
  std::string_view column_name;
  std::string_view value_text;
  bool has_set = false;
  if (needs_value) {
    if (num_tokens_ == 4) {
      has_set = true;
      set_name = tokens_[1];
      column_name = tokens_[2];
      value_text = tokens_[3];
    } else if (num_tokens_ == 3) {
      column_name = tokens_[1];
      value_text = tokens_[2];
    } else {
      return Error(absl::StrCat("bound ", type, " needs a value"));
    }
  } else {
    // These types take no value, but some writers add one anyway.
    double ignored;
    if (num_tokens_ == 4) {
      has_set = true;
      set_name = tokens_[1];
      column_name = tokens_[2];
      value_text = tokens_[3];
    } else if (num_tokens_ == 3 && column_index_.Find(tokens_[1]) != nullptr &&
               ParseNumber(tokens_[2], &ignored)) {
      column_name = tokens_[1];
      value_text = tokens_[2];
    } else if (num_tokens_ == 3) {
      has_set = true;
      set_name = tokens_[1];
      column_name = tokens_[2];
    } else {
      column_name = tokens_[1];
    }
  }
  if (has_set) {
    if (!bound_set_seen_) {
      bound_set_seen_ = true;
      bound_set_name_ = set_name;
    } else if (bound_set_name_ != set_name) {
      return Error(absl::StrCat("a second BOUNDS set \"", Excerpt(set_name),
                                "\" is not supported"));
    }
  }
  absl::StatusOr<int> column = FindColumn(column_name);
  if (!column.ok()) return column.status();
  double value = 0.0;
  if (!value_text.empty()) {
    absl::StatusOr<double> parsed = Number(value_text);
    if (!parsed.ok()) return parsed.status();
    value = *parsed;
  }
  MPVariableProto* variable = model_.mutable_variable(*column);
  bound_seen_[*column] = 1;
  char& lower_set = lower_bound_set_[*column];
  if (type == "UP" || type == "UI") {
    variable->set_upper_bound(value);
    // A negative upper bound with no lower bound given makes the lower bound
    // minus infinity, as MPS has always read it; 0 <= x <= negative would
    // make the model infeasible for no reason the author meant.
    if (value < 0.0 && !lower_set && variable->lower_bound() == 0.0) {
      variable->set_lower_bound(-kInfinity);
    }
    if (type == "UI") variable->set_is_integer(true);
  } else if (type == "LO" || type == "LI") {
    variable->set_lower_bound(value);
    lower_set = 1;
    if (type == "LI") variable->set_is_integer(true);
  } else if (type == "FX") {
    variable->set_lower_bound(value);
    variable->set_upper_bound(value);
    lower_set = 1;
  } else if (type == "FR") {
    variable->set_lower_bound(-kInfinity);
    variable->set_upper_bound(kInfinity);
    lower_set = 1;
  } else if (type == "MI") {
    variable->set_lower_bound(-kInfinity);
    lower_set = 1;
  } else if (type == "PL") {
    variable->set_upper_bound(kInfinity);
  } else {  // BV
    variable->set_lower_bound(0.0);
    variable->set_upper_bound(1.0);
    variable->set_is_integer(true);
    lower_set = 1;
  }
  return absl::OkStatus();
}

absl::Status MpsReader::ProcessIndicator() {
  if (num_tokens_ != 4 || absl::AsciiStrToUpper(Absl(tokens_[0])) != "IF") {
    return Error("expected IF row column value");
  }
  absl::StatusOr<int> row = FindRow(tokens_[1]);
  if (!row.ok()) return row.status();
  absl::StatusOr<int> column = FindColumn(tokens_[2]);
  if (!column.ok()) return column.status();
  const std::string_view value = tokens_[3];
  if (value != "0" && value != "1") {
    return Error(absl::StrCat("indicator value must be 0 or 1, not \"",
                              Excerpt(value), "\""));
  }
  RowData& data = rows_[*row];
  if (data.type == 'N') return Error("an objective row cannot be an indicator");
  if (data.is_indicator) {
    return Error(absl::StrCat("row \"", Excerpt(tokens_[1]),
                              "\" has two indicators"));
  }
  data.is_indicator = true;
  indicators_.push_back({*row, *column, value == "1" ? 1 : 0});
  return absl::OkStatus();
}

// One line "column column value" of QUADOBJ or QMATRIX.  The sections give
// the matrix Q of the objective term 1/2 x'Qx: QUADOBJ one triangle, QMATRIX
// both, so an entry may be given once per (unordered, ordered) pair.
absl::Status MpsReader::ProcessQuadraticEntry() {
  if (num_tokens_ != 3) return Error("expected column column value");
  absl::StatusOr<int> first = FindColumn(tokens_[0]);
  if (!first.ok()) return first.status();
  absl::StatusOr<int> second = FindColumn(tokens_[1]);
  if (!second.ok()) return second.status();
  absl::StatusOr<double> value = Number(tokens_[2]);
  if (!value.ok()) return value.status();
  if (std::isinf(*value)) return Error("infinite quadratic coefficient");
  std::pair<int, int> key(*first, *second);
  if (section_ == Section::kQuadObj && key.first > key.second) {
    std::swap(key.first, key.second);
  }
  if (!quadratic_entries_.emplace(key, *value).second) {
    return Error(absl::StrCat("duplicate quadratic entry for columns \"",
                              Excerpt(tokens_[0]), "\" and \"",
                              Excerpt(tokens_[1]), "\""));
  }
  return absl::OkStatus();
}

// Turns the entries of Q into objective terms coefficient * x_i * x_j, one
// per pair i <= j: 1/2 Q_ii on the diagonal, Q_ij off it.
absl::Status MpsReader::FinishQuadraticObjective() {
  if (quadratic_entries_.empty()) return absl::OkStatus();
  const bool both_triangles =
      seen_sections_ & (1u << static_cast<int>(Section::kQMatrix));
  std::vector<std::pair<std::pair<int, int>, double>> terms;
  for (const auto& [key, value] : quadratic_entries_) {
    if (key.first > key.second) continue;
    if (key.first == key.second || !both_triangles) {
      terms.emplace_back(key, key.first == key.second ? 0.5 * value : value);
      continue;
    }
    auto mirror = quadratic_entries_.find({key.second, key.first});
    if (mirror == quadratic_entries_.end() || mirror->second != value) {
      return absl::InvalidArgumentError(absl::StrCat(
          "MPS: QMATRIX is not symmetric at columns ",
          model_.variable(key.first).name(), " and ",
          model_.variable(key.second).name()));
    }
    terms.emplace_back(key, value);
  }
  for (const auto& [key, value] : quadratic_entries_) {
    if (both_triangles && key.first > key.second &&
        !quadratic_entries_.contains({key.second, key.first})) {
      return absl::InvalidArgumentError(absl::StrCat(
          "MPS: QMATRIX is not symmetric at columns ",
          model_.variable(key.first).name(), " and ",
          model_.variable(key.second).name()));
    }
  }
  std::sort(terms.begin(), terms.end());
  MPQuadraticObjective* quadratic = model_.mutable_quadratic_objective();
  for (const auto& [key, value] : terms) {
    if (value == 0.0) continue;
    quadratic->add_qvar1_index(key.first);
    quadratic->add_qvar2_index(key.second);
    quadratic->add_coefficient(value);
  }
  return absl::OkStatus();
}

absl::Status MpsReader::Finish() {
  if (!(seen_sections_ & (1u << static_cast<int>(Section::kRows)))) {
    return absl::InvalidArgumentError("MPS: missing ROWS section");
  }
  if (!objective_name_.empty() && objective_row_ < 0) {
    return absl::InvalidArgumentError(absl::StrCat(
        "MPS: OBJNAME \"", Excerpt(objective_name_), "\" is not an N row"));
  }
  if (objective_row_ >= 0) {
    // The writers' name for an objective without one is "COST", with '_'
    // appended while a constraint has it; read back, that name is no name,
    // so that a model comes back as it was written.
    std::string generated = "COST";
    for (const RowRef* ref = row_index_.Find(generated);
         ref != nullptr && ref->constraint >= 0;
         ref = row_index_.Find(generated)) {
      generated.push_back('_');
    }
    if (objective_row_name_ != generated) {
      model_.set_objective_name(std::string(objective_row_name_));
    }
  }
  FillConstraints();
  for (const RowData& data : rows_) {
    if (data.type == 'N') continue;
    const double rhs = data.rhs;
    double lower = rhs;
    double upper = rhs;
    const double range = std::fabs(data.range);
    switch (data.type) {
      case 'E':
        if (data.has_range) {
          if (data.range > 0) upper = rhs + range;
          if (data.range < 0) lower = rhs - range;
        }
        break;
      case 'L':
        lower = data.has_range ? rhs - range : -kInfinity;
        break;
      default:  // 'G'
        upper = data.has_range ? rhs + range : kInfinity;
        break;
    }
    MPConstraintProto* constraint = model_.mutable_constraint(data.constraint);
    constraint->set_lower_bound(lower);
    constraint->set_upper_bound(upper);
  }
  // An integer column of a MARKER block that no BOUNDS entry names is a
  // 0/1 column: the convention of the format's usual readers, and the one
  // that the files written for them rely on.
  for (int j = 0; j < model_.variable_size(); ++j) {
    MPVariableProto* variable = model_.mutable_variable(j);
    if (variable->is_integer() && !bound_seen_[j]) {
      variable->set_upper_bound(1.0);
    }
  }
  if (absl::Status s = FinishQuadraticObjective(); !s.ok()) return s;
  if (!model_.has_maximize()) model_.set_maximize(false);
  if (!model_.has_objective_offset()) model_.set_objective_offset(0.0);
  if (!model_.has_name()) model_.set_name("");
  if (indicators_.empty()) return absl::OkStatus();

  // Move the indicator rows out of the linear constraints, keeping the order
  // of both lists.
  std::vector<int> indicator_of_constraint(model_.constraint_size(), -1);
  for (int i = 0; i < static_cast<int>(indicators_.size()); ++i) {
    indicator_of_constraint[rows_[indicators_[i].row].constraint] = i;
  }
  google::protobuf::RepeatedPtrField<MPConstraintProto> all;
  all.Swap(model_.mutable_constraint());
  std::vector<MPConstraintProto*> moved(indicators_.size(), nullptr);
  for (int c = 0; c < all.size(); ++c) {
    if (indicator_of_constraint[c] < 0) {
      *model_.add_constraint() = std::move(*all.Mutable(c));
    } else {
      moved[indicator_of_constraint[c]] = all.Mutable(c);
    }
  }
  std::vector<std::pair<int, int>> order;  // (constraint, indicator)
  for (int i = 0; i < static_cast<int>(indicators_.size()); ++i) {
    order.emplace_back(rows_[indicators_[i].row].constraint, i);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [constraint_index, i] : order) {
    MPGeneralConstraintProto* general = model_.add_general_constraint();
    general->set_name(moved[i]->name());
    MPIndicatorConstraint* indicator = general->mutable_indicator_constraint();
    indicator->set_var_index(indicators_[i].column);
    indicator->set_var_value(indicators_[i].value);
    MPConstraintProto* inner = indicator->mutable_constraint();
    *inner = std::move(*moved[i]);
    inner->clear_name();
  }
  return absl::OkStatus();
}

}  // namespace

absl::StatusOr<MPModelProto> MpsDataToMPModelProto(std::string_view mps_data) {
  absl::StatusOr<MPModelProto> free_result =
      MpsReader(mps_data, /*fixed_format=*/false).Parse();
  if (free_result.ok()) return free_result;
  absl::StatusOr<MPModelProto> fixed_result =
      MpsReader(mps_data, /*fixed_format=*/true).Parse();
  if (fixed_result.ok()) return fixed_result;
  KELVANE_LOG(WARNING) << "Invalid MPS: " << free_result.status();
  return free_result.status();
}

namespace {

// What every line of an MPS file looks like, whatever its section: no
// control characters, and a line that starts a section starts with a word.
// The file is checked with it as it streams in, so a file that is no MPS is
// refused at its first block.
absl::Status CheckMpsLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  for (char c : line) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) {
      return absl::InvalidArgumentError(
          "MPS: invalid character (binary data?)");
    }
  }
  if (!line.empty() && !IsBlank(line[0]) && line[0] != '*' &&
      !absl::ascii_isalpha(static_cast<unsigned char>(line[0]))) {
    return absl::InvalidArgumentError(absl::StrCat(
        "MPS: \"", Excerpt(line), "\" is neither a section nor a data line"));
  }
  return absl::OkStatus();
}

// No MPS line comes near this; a file without line breaks is not MPS.
constexpr size_t kMaxMpsLineLength = 1 << 20;

}  // namespace

absl::StatusOr<MPModelProto> MpsFileToMPModelProto(const std::string& path) {
  absl::StatusOr<std::string> data =
      ReadTextFileToString(path, CheckMpsLine, kMaxMpsLineLength);
  if (!data.ok()) return data.status();
  return MpsDataToMPModelProto(*data);
}

}  // namespace velmora
