/*
 * Converts set-covering models and solutions between HarrowinModel or SubsetBoolVector and files:
 * OR-Library set-cover and rail files, FIMI data, a plain solution text, and protobuf messages.
 * The text readers pull bounded numbers one at a time from a TokenReader and build the model
 * through its checking mutators. They require the reader to be at the end after the last record
 * and finish with SortElementsInSubsets. Exceptions from the model become statuses through Guarded
 * or a catch, so these readers return errors instead of throwing. Each writer builds the whole
 * text in one string and writes it with a single call, so nothing is written when serialising or
 * printing fails.
 */
#include "kelvane/harrowin/harrowin_io.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "google/protobuf/io/tokenizer.h"
#include "google/protobuf/text_format.h"
#include "kelvane/harrowin/harrowin.pb.h"
#include "kelvane/harrowin/token_reader.h"
#include "kelvane/util/file_util.h"

namespace velmora {

namespace {

// One upper bound for every row, column and subset count the readers accept. It is the model's own
// limit, so a count that passes here also passes the model's CheckCount.
constexpr int64_t kMax = HarrowinModel::kMaxDimension;

// Declares both `lhs_or` and `lhs` in the enclosing scope, so each name can be used once per
// block; inside the loops below, each pass is a fresh block. On failure it returns the status
// unchanged, so the enclosing function must return absl::Status or a StatusOr.
#define HARROWIN_ASSIGN_OR_RETURN(lhs, expr) \
  auto lhs##_or = (expr);                    \
  if (!lhs##_or.ok()) return lhs##_or.status(); \
  const auto lhs = *lhs##_or

// The model's own checks throw; a reader reports them as a status.
template <typename F>
absl::Status Guarded(const TokenReader& reader, F f) {
  // Any std::exception is caught, which covers the invalid_argument, length_error and out_of_range
  // the model throws. Its text is handed to reader.Error.
  try {
    f();
  } catch (const std::exception& e) {
    return reader.Error(e.what());
  }
  return absl::OkStatus();
}

// Appends numbers, `per_line` to a line.
void AppendWrapped(std::string* out, const std::vector<std::string>& items,
                   int per_line) {
  // Example with per_line 3 and items a to e: "a b c\nd e\n". An empty list appends nothing, not
  // even a newline.
  for (size_t i = 0; i < items.size(); ++i) {
    absl::StrAppend(out, items[i],
                    (i + 1) % per_line == 0 || i + 1 == items.size() ? "\n"
                                                                     : " ");
  }
}

absl::Status CheckSolutionSize(const HarrowinModel& model,
                               const SubsetBoolVector& solution) {
  // A solution holds one flag per subset, and flag s selects subset s; any other length is refused
  // before any file is touched.
  if (solution.size() != static_cast<size_t>(model.num_subsets())) {
    return absl::InvalidArgumentError(
        absl::StrCat("a solution of ", solution.size(),
                     " flags for a model of ", model.num_subsets(),
                     " subsets"));
  }
  return absl::OkStatus();
}

absl::StatusOr<std::string> ReadText(absl::string_view path) {
  return ReadFileToString(std::string(path), kMaxHarrowinFileBytes);
}

absl::Status Write(absl::string_view path, const std::string& text) {
  return WriteStringToFile(std::string(path), text);
}

// Keeps the text parser's first error for the exception, instead of the
// parser logging every error to stderr.
class FirstError : public google::protobuf::io::ErrorCollector {
 public:
  // The tokenizer numbers lines and columns from zero, hence the +1. Only the first error is
  // recorded, and later ones are dropped.
  void AddError(int line, int column, const std::string& message) override {
    if (text_.empty()) {
      text_ = absl::StrCat(": line ", line + 1, " column ", column + 1, ": ",
                           message);
    }
  }
  void AddWarning(int, int, const std::string&) override {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

template <typename Message>
absl::Status ParseMessage(absl::string_view path, bool binary,
                          Message* message) {
  absl::StatusOr<std::string> text = ReadText(path);
  if (!text.ok()) return text.status();
  FirstError error;
  bool ok;
  // The binary parser reports no details through `error`, so error.text() stays empty and the
  // failure message ends after the type name.
  if (binary) {
    ok = message->ParseFromString(*text);
  } else {
    google::protobuf::TextFormat::Parser parser;
    parser.RecordErrorsTo(&error);
    ok = parser.ParseFromString(*text, message);
  }
  if (!ok) {
    return absl::InvalidArgumentError(absl::StrCat(
        "\"", path, "\" holds no valid ", Message::descriptor()->full_name(),
        binary ? " message" : " text message", error.text()));
  }
  return absl::OkStatus();
}

template <typename Message>
absl::Status WriteMessage(const Message& message, absl::string_view path,
                          bool binary) {
  std::string out;
  if (binary) {
    if (!message.SerializeToString(&out)) {
      return absl::InternalError("cannot serialise the message");
    }
  } else {
    // The printer writes every double in a form that reads back exactly.
    if (!google::protobuf::TextFormat::PrintToString(message, &out)) {
      return absl::InternalError("cannot print the message");
    }
  }
  return Write(path, out);
}

}  // namespace

absl::StatusOr<HarrowinModel> ReadOrlibScp(absl::string_view path) {
  absl::StatusOr<TokenReader> opened = TokenReader::Open(path, kMaxHarrowinFileBytes);
  if (!opened.ok()) return opened.status();
  TokenReader& reader = *opened;
  // Zero rows are accepted. The column count goes through NextCount, the call these readers use
  // for every count that sizes a reserve or a loop.
  HARROWIN_ASSIGN_OR_RETURN(num_rows,
                            reader.NextInt(0, kMax, "number of rows"));
  HARROWIN_ASSIGN_OR_RETURN(num_columns,
                            reader.NextCount(kMax, 2, "number of columns"));
  HarrowinModel model;
  // The declared rows are the elements, a row that no column covers too.
  model.DeclareNumElements(num_rows);
  // All costs are read before any subset exists, so a short or malformed cost list fails while the
  // model is still empty. One Guarded call then adds the subsets, and a non-finite cost makes
  // AddEmptySubset throw.
  std::vector<double> costs;
  costs.reserve(num_columns);
  for (int64_t c = 0; c < num_columns; ++c) {
    HARROWIN_ASSIGN_OR_RETURN(cost, reader.NextDouble("column cost"));
    costs.push_back(cost);
  }
  absl::Status status = Guarded(reader, [&] {
    for (double cost : costs) model.AddEmptySubset(cost);
  });
  if (!status.ok()) return status;
  // Each row is an element, and the columns it lists are 1-based. Example: row 2 with count 3 and
  // columns "1 4 7" adds element 2 to subsets 0, 3 and 6. The read bounds keep
  // AddElementToSubset's own checks from throwing, so it needs no Guarded.
  for (int64_t row = 0; row < num_rows; ++row) {
    HARROWIN_ASSIGN_OR_RETURN(
        count, reader.NextCount(num_columns, 2, "number of columns of a row"));
    for (int64_t i = 0; i < count; ++i) {
      HARROWIN_ASSIGN_OR_RETURN(column,
                                reader.NextInt(1, num_columns, "column"));
      model.AddElementToSubset(static_cast<int>(row),
                               static_cast<int>(column - 1));
    }
  }
  // Trailing tokens mean the file does not match its declared sizes, so they are an error rather
  // than being ignored.
  if (!reader.AtEnd()) {
    return reader.Error("unexpected text after the last row");
  }
  // Drops a column listed twice for one row and recomputes the nonzero count.
  model.SortElementsInSubsets();
  return model;
}

absl::StatusOr<HarrowinModel> ReadOrlibRail(absl::string_view path) {
  absl::StatusOr<TokenReader> opened = TokenReader::Open(path, kMaxHarrowinFileBytes);
  if (!opened.ok()) return opened.status();
  TokenReader& reader = *opened;
  HARROWIN_ASSIGN_OR_RETURN(num_rows,
                            reader.NextInt(0, kMax, "number of rows"));
  HARROWIN_ASSIGN_OR_RETURN(num_columns,
                            reader.NextCount(kMax, 4, "number of columns"));
  HarrowinModel model;
  // The declared rows are the elements, a row that no column covers too.
  model.DeclareNumElements(num_rows);
  // Each column is one record: its cost, its row count, then its rows. The subset is appended
  // first, so `c` is its index for the reserve, and AddElementToLastSubset fills it. The reserve
  // is only a capacity hint.
  for (int64_t c = 0; c < num_columns; ++c) {
    HARROWIN_ASSIGN_OR_RETURN(cost, reader.NextDouble("column cost"));
    absl::Status status =
        Guarded(reader, [&, cost = cost] { model.AddEmptySubset(cost); });
    if (!status.ok()) return status;
    HARROWIN_ASSIGN_OR_RETURN(
        count, reader.NextCount(num_rows, 2, "number of rows of a column"));
    model.ReserveNumElementsInSubset(static_cast<int>(count),
                                     static_cast<int>(c));
    for (int64_t i = 0; i < count; ++i) {
      // Rows are 1-based in the file, so "1" is element 0.
      HARROWIN_ASSIGN_OR_RETURN(row, reader.NextInt(1, num_rows, "row"));
      model.AddElementToLastSubset(static_cast<int>(row - 1));
    }
  }
  if (!reader.AtEnd()) {
    return reader.Error("unexpected text after the last column");
  }
  model.SortElementsInSubsets();
  return model;
}

absl::StatusOr<HarrowinModel> ReadFimiDat(absl::string_view path) {
  absl::StatusOr<TokenReader> opened = TokenReader::Open(path, kMaxHarrowinFileBytes);
  if (!opened.ok()) return opened.status();
  TokenReader& reader = *opened;
  HarrowinModel model;
  // Every line is a subset, an empty one too.
  while (!reader.Exhausted()) {
    // The subset is added before the line's elements are read, so a line with no elements still
    // yields a subset. Each pass of this loop adds exactly one subset.
    absl::Status status = Guarded(reader, [&] { model.AddEmptySubset(1.0); });
    if (!status.ok()) return status;
    while (!reader.AtEndOfLine()) {
      // Elements are 0-based. The bound kMax - 1 keeps element + 1 within kMax, so CheckElement
      // cannot throw here. No count is declared, so the element count is the highest listed
      // element + 1.
      HARROWIN_ASSIGN_OR_RETURN(element,
                                reader.NextInt(0, kMax - 1, "element"));
      model.AddElementToLastSubset(static_cast<int>(element));
    }
    // Moves past the line end so the next pass starts a new subset.
    reader.SkipLine();
  }
  model.SortElementsInSubsets();
  return model;
}

absl::StatusOr<HarrowinModel> ReadHarrowinProto(absl::string_view path,
                                                bool binary) {
  HarrowinProto message;
  absl::Status status = ParseMessage(path, binary, &message);
  if (!status.ok()) return status;
  HarrowinModel model;
  // The model's check exceptions, whether invalid_argument or length_error, all become
  // INVALID_ARGUMENT prefixed with the quoted path.
  try {
    model.ImportModelFromProto(message);
  } catch (const std::exception& e) {
    return absl::InvalidArgumentError(
        absl::StrCat("\"", path, "\": ", e.what()));
  }
  // Like every reader: sorted columns without repeated elements.
  model.SortElementsInSubsets();
  return model;
}

absl::Status WriteOrlibScp(const HarrowinModel& model, absl::string_view path) {
  // The row count written is num_elements, so elements that are declared but uncovered survive a
  // write and re-read.
  std::string out = absl::StrCat(model.num_elements(), " ",
                                 model.num_subsets(), "\n");
  std::vector<std::string> items;
  for (double cost : model.subset_costs()) {
    items.push_back(RoundTripDouble(cost));
  }
  // Costs go out in RoundTripDouble form, 12 to a line, so they parse back to the same doubles.
  AppendWrapped(&out, items, 12);
  // Transposes the column view into the file's row view: rows[e] lists the 1-based subsets
  // covering e, in ascending order because s rises. An element that no subset covers becomes a "0"
  // line with nothing after it.
  std::vector<std::vector<int32_t>> rows(model.num_elements());
  for (int32_t s = 0; s < model.num_subsets(); ++s) {
    for (ElementIndex e : model.columns()[s]) rows[e].push_back(s + 1);
  }
  for (const auto& row : rows) {
    absl::StrAppend(&out, row.size(), "\n");
    items.clear();
    for (int32_t s : row) items.push_back(absl::StrCat(s));
    AppendWrapped(&out, items, 12);
  }
  return Write(path, out);
}

absl::Status WriteOrlibRail(const HarrowinModel& model,
                            absl::string_view path) {
  std::string out = absl::StrCat(model.num_elements(), " ",
                                 model.num_subsets(), "\n");
  // One line per column: cost, element count, then 1-based rows. Example: cost 2.5 covering {0, 4}
  // gives "2.5 2 1 5".
  for (int32_t s = 0; s < model.num_subsets(); ++s) {
    absl::StrAppend(&out, RoundTripDouble(model.subset_costs()[s]), " ",
                    model.columns()[s].size());
    for (ElementIndex e : model.columns()[s]) absl::StrAppend(&out, " ", e + 1);
    out += "\n";
  }
  return Write(path, out);
}

absl::Status WriteHarrowinProto(const HarrowinModel& model,
                                absl::string_view path, bool binary) {
  return WriteMessage(model.ExportModelAsProto(), path, binary);
}

absl::Status WriteHarrowinSolutionText(const HarrowinModel& model,
                                       const SubsetBoolVector& solution,
                                       absl::string_view path) {
  absl::Status status = CheckSolutionSize(model, solution);
  if (!status.ok()) return status;
  std::vector<std::string> items;
  // Selected subsets are listed 0-based and ascending. Example: 5 subsets with 1 and 3 selected
  // gives "5 2\n1 3\n".
  for (int32_t s = 0; s < model.num_subsets(); ++s) {
    if (solution[SubsetIndex(s)]) items.push_back(absl::StrCat(s));
  }
  std::string out = absl::StrCat(model.num_subsets(), " ", items.size(), "\n");
  AppendWrapped(&out, items, 12);
  return Write(path, out);
}

absl::Status WriteHarrowinSolutionProto(const HarrowinModel& model,
                                        const SubsetBoolVector& solution,
                                        absl::string_view path, bool binary) {
  absl::Status status = CheckSolutionSize(model, solution);
  if (!status.ok()) return status;
  HarrowinSolutionResponse message;
  message.set_num_subsets(model.num_subsets());
  // Cost and status are derived from the model, not taken from the caller. The solution is
  // FEASIBLE only when every element is covered, including declared ones that no subset covers. A
  // model with no elements is FEASIBLE.
  std::vector<bool> covered(model.num_elements(), false);
  double cost = 0.0;
  for (int32_t s = 0; s < model.num_subsets(); ++s) {
    if (!solution[SubsetIndex(s)]) continue;
    message.add_subset(s);
    cost += model.subset_costs()[s];
    for (ElementIndex e : model.columns()[s]) covered[e] = true;
  }
  bool feasible = true;
  for (bool c : covered) feasible = feasible && c;
  message.set_status(feasible ? HarrowinSolutionResponse::FEASIBLE
                              : HarrowinSolutionResponse::INFEASIBLE);
  message.set_cost(cost);
  return WriteMessage(message, path, binary);
}

absl::StatusOr<SubsetBoolVector> ReadHarrowinSolutionText(
    absl::string_view path) {
  absl::StatusOr<TokenReader> opened = TokenReader::Open(path, kMaxHarrowinFileBytes);
  if (!opened.ok()) return opened.status();
  TokenReader& reader = *opened;
  HARROWIN_ASSIGN_OR_RETURN(num_subsets,
                            reader.NextInt(0, kMax, "number of subsets"));
  HARROWIN_ASSIGN_OR_RETURN(
      num_selected,
      reader.NextCount(num_subsets, 2, "number of selected subsets"));
  // Sized from a count already bounded by kMax, before any index is read.
  SubsetBoolVector solution(num_subsets, false);
  for (int64_t i = 0; i < num_selected; ++i) {
    HARROWIN_ASSIGN_OR_RETURN(s, reader.NextInt(0, num_subsets - 1, "subset"));
    // A repeated index is an error, so num_selected always equals the number of true flags in the
    // result.
    if (solution[SubsetIndex(static_cast<int32_t>(s))]) {
      return reader.Error(absl::StrCat("subset ", s, " listed twice"));
    }
    solution[SubsetIndex(static_cast<int32_t>(s))] = true;
  }
  if (!reader.AtEnd()) return reader.Error("unexpected text after the subsets");
  return solution;
}

absl::StatusOr<SubsetBoolVector> ReadHarrowinSolutionProto(
    absl::string_view path, bool binary) {
  HarrowinSolutionResponse message;
  absl::Status status = ParseMessage(path, binary, &message);
  if (!status.ok()) return status;
  const int64_t num_subsets = message.num_subsets();
  // The count is bounded before it sizes the vector, and each listed index is checked against it.
  // A repeated index here sets the same flag again.
  if (num_subsets < 0 || num_subsets > kMax) {
    return absl::InvalidArgumentError(absl::StrCat(
        "\"", path, "\": number of subsets ", num_subsets, " out of range"));
  }
  SubsetBoolVector solution(num_subsets, false);
  for (int32_t s : message.subset()) {
    if (s < 0 || s >= num_subsets) {
      return absl::InvalidArgumentError(
          absl::StrCat("\"", path, "\": subset ", s, " out of range [0, ",
                       num_subsets, ")"));
    }
    solution[SubsetIndex(s)] = true;
  }
  return solution;
}

}  // namespace velmora
