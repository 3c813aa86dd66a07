// Parsers of the project-scheduling data formats.  All three work on views
// into the file's text and add tasks, modes and resources only as the text
// supplies them, so the memory used is bounded by the file's size whatever
// its counts claim.
#include "kelvane/scheduling/wendrel_parser.h"


#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "kelvane/base/logging.h"
#include "kelvane/util/excerpt.h"
#include "kelvane/util/file_util.h"
#include "kelvane/util/utf8.h"

namespace velmora::scheduling::wendrel {
namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Strips only what IsBlank accepts, from both ends; an all-blank view comes back empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Tokens in messages: the scheduling formats' tokens are short.
std::string Excerpt(std::string_view s) {
  return ::velmora::Excerpt(s, /*max_length=*/32);
}

// The whole of `s` as an integer that fits Int.
template <typename Int>
bool ParseInt(std::string_view s, Int* value) {
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  // from_chars takes no leading '+' or blank and reports a value too large for Int as an error, so
  // "3000000000" fails for int32_t; requiring ptr == end refuses trailing text such as "12a".
  auto [ptr, ec] = std::from_chars(s.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  // Compares only the first prefix.size() bytes, so "Jobs (incl. supersource/sink) : 32" matches
  // "jobs"; a line shorter than the prefix never matches.
  return s.size() >= prefix.size() &&
         absl::EqualsIgnoreCase(
             absl::string_view(s.data(), prefix.size()),
             absl::string_view(prefix.data(), prefix.size()));
}

// One token of a line; in_brackets is true for a token that lies between '[' and ']'.
struct Token {
  std::string_view text;
  bool in_brackets = false;
};

// Whitespace-separated tokens; with `brackets`, '[' and ']' separate tokens
// too and mark those between them.  An unbalanced or nested bracket is an
// error.
bool Tokenize(std::string_view line, bool brackets, std::vector<Token>* out) {
  // Tokens of the previous line are dropped first, so the vector holds only this line's tokens.
  out->clear();
  bool open = false;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    if (brackets && (c == '[' || c == ']')) {
      // A '[' while a bracket is open (nesting), or a ']' while none is open, fails: in "[1] ]"
      // the second ']' returns false.
      if ((c == '[') == open) return false;
      open = !open;
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i]) &&
           !(brackets && (line[i] == '[' || line[i] == ']'))) {
      ++i;
    }
    // A bracket ends a token, so "3[4]" yields "3" outside the brackets and "4" inside.
    out->push_back({line.substr(start, i - start), open});
  }
  // A '[' that is still open at the end of the line also fails.
  return !open;
}

// The text cut into lines, with their numbers for error messages.
class Lines {
 public:
  // Holds only a view, so the text must outlive this object.
  explicit Lines(std::string_view data) : data_(data) {}

  // The next line that is not blank; false at the end of the text.
  bool NextNonBlank(std::string_view* line) {
    while (Next(line)) {
      // A line of blanks is skipped but still counted in number(), so later messages keep the
      // file's real line numbers.
      if (!Trim(*line).empty()) return true;
    }
    return false;
  }

  bool Next(std::string_view* line) {
    if (pos_ >= data_.size()) return false;
    size_t end = data_.find('\n', pos_);
    // A last line without '\n' ends at the end of the text.
    if (end == std::string_view::npos) end = data_.size();
    *line = data_.substr(pos_, end - pos_);
    // Steps past the newline; after a trailing '\n', pos_ equals the size and no extra empty line
    // is returned.
    pos_ = end + 1;
    ++number_;
    return true;
  }

  // The 1-based number of the line last returned, and 0 before the first.
  int64_t number() const { return number_; }

 private:
  std::string_view data_;
  size_t pos_ = 0;
  int64_t number_ = 0;
};

// Adds up without overflow: the horizon of a huge file saturates.
int64_t SaturatedAdd(int64_t a, int64_t b) {
  // Only positive b is guarded; DefaultHorizon adds only non-negative values, because each task's
  // longest starts at zero.
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) {
    return std::numeric_limits<int64_t>::max();
  }
  return a + b;
}

// An upper bound on the makespan of a schedule without idle time, for the
// formats that give no horizon.
int64_t DefaultHorizon(const WendrelProblem& problem) {
  // Sums, over the tasks, the largest of each task's mode durations and minimal successor delays:
  // a task with modes of 3 and 5 and a delay of 7 adds 7.
  int64_t horizon = 0;
  for (const Task& task : problem.tasks()) {
    int64_t longest = 0;
    for (const Mode& mode : task.modes()) {
      longest = std::max<int64_t>(longest, mode.duration());
    }
    for (const SuccessorDelays& delays : task.successor_delays()) {
      for (int32_t delay : delays.min_delays()) {
        longest = std::max<int64_t>(longest, delay);
      }
    }
    horizon = SaturatedAdd(horizon, longest);
  }
  return horizon;
}

// Run on the result of every format: each successor must be a 0-based index of an existing task.
absl::Status CheckSuccessors(const WendrelProblem& problem) {
  const int num_tasks = problem.tasks_size();
  for (int t = 0; t < num_tasks; ++t) {
    for (int32_t s : problem.tasks(t).successors()) {
      if (s < 0 || s >= num_tasks) {
        return absl::InvalidArgumentError(absl::StrCat(
            "task ", t, " has a successor outside the tasks: ", s));
      }
    }
  }
  return absl::OkStatus();
}

// Callers add renewable, then non-renewable, then doubly constrained resources, so each capacity
// that follows maps to its resource by position.
void AddResources(int32_t count, bool renewable, bool doubly,
                  WendrelProblem* problem) {
  for (int32_t r = 0; r < count; ++r) {
    Resource* resource = problem->add_resources();
    resource->set_renewable(renewable);
    resource->set_doubly_constrained(doubly);
  }
}

// What the line-based formats share: the lines, the tokens of the current
// one, and messages that name the line.
class LineParser {
 protected:
  explicit LineParser(std::string_view data) : lines_(data) {}

  // Names the line last read by lines_, so it has to be built before anything further is read.
  absl::Status Error(std::string_view message) const {
    return absl::InvalidArgumentError(absl::StrCat(
        "line ", lines_.number(), ": ",
        absl::string_view(message.data(), message.size())));
  }
  // The next non-blank line, as tokens (see Tokenize for `brackets`).
  absl::Status NextTokens(std::string_view what, bool brackets = false) {
    std::string_view line;
    // At end of file there is no line to name, so this message carries no line number.
    if (!lines_.NextNonBlank(&line)) {
      return absl::InvalidArgumentError(
          absl::StrCat("unexpected end of file: expected ",
                       absl::string_view(what.data(), what.size())));
    }
    // Replaces tokens_; nesting errors get the same "unbalanced '['" message.
    if (!Tokenize(line, brackets, &tokens_)) return Error("unbalanced '['");
    return absl::OkStatus();
  }
  // Token i as an integer of at least `min`; a token in brackets is none.
  absl::Status Int(size_t i, int32_t* value, int32_t min = 0) const {
    // A bracketed token is refused so that a time lag cannot be read as a count; a missing index
    // gives an empty excerpt in the message.
    if (i >= tokens_.size() || tokens_[i].in_brackets ||
        !ParseInt(tokens_[i].text, value) || *value < min) {
      return Error(absl::StrCat(
          "expected an integer of at least ", min, ", not \"",
          Excerpt(i < tokens_.size() ? tokens_[i].text : ""), "\""));
    }
    return absl::OkStatus();
  }

  Lines lines_;
  std::vector<Token> tokens_;
};

// ---------------------------------------------------------------------------
// PSPLIB (.sm, .mm)

class PsplibParser : LineParser {
 public:
  explicit PsplibParser(std::string_view data) : LineParser(data) {}

  absl::StatusOr<WendrelProblem> Parse();

 private:
  // The integer after the colon of a "key : value" line.
  absl::Status HeaderValue(std::string_view line, int32_t* value);
  // One of the three resource counts, each given once: the total is fixed
  // when the last of them is read.
  absl::Status ResourceCount(std::string_view line, int32_t* count) {
    // -1 means not yet read; HeaderValue refuses negative values, so a count that has been set is
    // never below zero.
    if (*count >= 0) return Error("a resource count given twice");
    return HeaderValue(line, count);
  }
  absl::Status ParseProjectInformation();
  absl::Status ParsePrecedences();
  absl::Status ParseRequests();
  absl::Status ParseAvailabilities();

  WendrelProblem problem_;
  // The counts are -1 until read; num_resources_ stays -1 until Parse has seen all three resource
  // counts, and the sections that need it refuse to run before then.
  int32_t num_jobs_ = -1;
  int32_t num_renewable_ = -1;
  int32_t num_nonrenewable_ = -1;
  int32_t num_doubly_ = -1;
  int32_t num_resources_ = -1;
  bool has_horizon_ = false;
  bool has_precedences_ = false;
  bool has_requests_ = false;
  bool has_availabilities_ = false;
  // Per job, the number of modes announced by its precedence line.
  std::vector<int32_t> modes_expected_;
};

absl::Status PsplibParser::HeaderValue(std::string_view line, int32_t* value) {
  // Only the first token after the first colon is read, and anything after it is ignored; this
  // overwrites tokens_.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Error("expected \"key : value\"");
  // Without brackets Tokenize never fails, so its result is not needed here.
  Tokenize(line.substr(colon + 1), false, &tokens_);
  if (tokens_.empty() || !ParseInt(tokens_[0].text, value) || *value < 0) {
    return Error("expected a non-negative integer after ':'");
  }
  return absl::OkStatus();
}

absl::Status PsplibParser::ParseProjectInformation() {
  // A header line, then: project number, #jobs, release date, due date,
  // tardiness cost, MPM time.
  if (absl::Status s = NextTokens("the project information header");
      !s.ok()) {
    return s;
  }
  if (absl::Status s = NextTokens("the project information"); !s.ok()) {
    return s;
  }
  if (tokens_.size() != 6) return Error("expected six project values");
  int32_t values[6];
  for (int i = 0; i < 6; ++i) {
    if (absl::Status s = Int(i, &values[i]); !s.ok()) return s;
  }
  // values[1] leaves out the source and sink jobs that num_jobs_ includes, so a jobs line of 32
  // requires 30 here; the check applies only when the jobs line came first.
  if (num_jobs_ >= 0 && values[1] != num_jobs_ - 2) {
    return Error(absl::StrCat("the project has ", values[1],
                              " jobs, the header says ", num_jobs_,
                              " with source and sink"));
  }
  problem_.set_release_date(values[2]);
  problem_.set_due_date(values[3]);
  problem_.set_tardiness_cost(values[4]);
  problem_.set_mpm_time(values[5]);
  return absl::OkStatus();
}

absl::Status PsplibParser::ParsePrecedences() {
  if (num_jobs_ < 0) return Error("precedences before the number of jobs");
  if (has_precedences_) return Error("a second precedence section");
  has_precedences_ = true;
  if (absl::Status s = NextTokens("the precedence header"); !s.ok()) return s;
  // Exactly num_jobs_ lines, one task each and in order, so task j is job j + 1.
  for (int32_t j = 0; j < num_jobs_; ++j) {
    if (absl::Status s = NextTokens("a precedence line"); !s.ok()) return s;
    int32_t number, num_modes, num_successors;
    if (absl::Status s = Int(0, &number); !s.ok()) return s;
    if (number != j + 1) {
      return Error(absl::StrCat("expected job ", j + 1, ", not ", number));
    }
    if (absl::Status s = Int(1, &num_modes, 1); !s.ok()) return s;
    if (absl::Status s = Int(2, &num_successors); !s.ok()) return s;
    // Int(2) succeeded, so there are at least three tokens and the subtraction cannot wrap; the
    // count must match exactly, as in "2 1 3 5 6 7" with its three successors.
    if (tokens_.size() - 3 != static_cast<size_t>(num_successors)) {
      return Error(absl::StrCat("job ", number, " announces ", num_successors,
                                " successors and lists ",
                                tokens_.size() - 3));
    }
    Task* task = problem_.add_tasks();
    for (int32_t k = 0; k < num_successors; ++k) {
      int32_t successor;
      if (absl::Status s = Int(3 + k, &successor, 1); !s.ok()) return s;
      // Successors are 1-based job numbers, at least 1 by Int and at most num_jobs_, and are
      // stored 0-based.
      if (successor > num_jobs_) {
        return Error(absl::StrCat("successor ", successor, " of job ", number,
                                  " is not a job"));
      }
      task->add_successors(successor - 1);
    }
    // The modes come with the requests; remember how many to expect.
    modes_expected_.push_back(num_modes);
  }
  return absl::OkStatus();
}

absl::Status PsplibParser::ParseRequests() {
  // A failing precedence section ends Parse, so once has_precedences_ is set, modes_expected_
  // holds num_jobs_ entries and tasks j exist.
  if (!has_precedences_) return Error("requests before the precedences");
  if (num_resources_ < 0) return Error("requests before the resources");
  if (has_requests_) return Error("a second request section");
  has_requests_ = true;
  // A header line ("jobnr. mode duration R 1 ..."), then a dashed line.
  if (absl::Status s = NextTokens("the request header"); !s.ok()) return s;
  std::string_view line;
  if (!lines_.NextNonBlank(&line)) {
    return absl::InvalidArgumentError("unexpected end of file in requests");
  }
  // NextNonBlank returned a line that is not blank, so the trimmed view has a front.
  if (Trim(line).front() != '-') {
    return Error("expected a dashed line under the request header");
  }
  const size_t n = static_cast<size_t>(num_resources_);
  for (int32_t j = 0; j < num_jobs_; ++j) {
    Task* task = problem_.mutable_tasks(j);
    for (int32_t m = 0; m < modes_expected_[j]; ++m) {
      if (absl::Status s = NextTokens("a request line"); !s.ok()) return s;
      // The first mode of a job starts with the job number.
      size_t first = 0;
      // The token count tells the two kinds of line apart. With two resources, "1 1 3 4 0" opens
      // job 1 and "2 5 2 1" is its mode 2. The first mode of a job must carry the job number.
      if (tokens_.size() == n + 3) {
        int32_t number;
        if (absl::Status s = Int(0, &number); !s.ok()) return s;
        if (number != j + 1) {
          return Error(absl::StrCat("expected job ", j + 1, ", not ", number));
        }
        first = 1;
      } else if (m == 0 || tokens_.size() != n + 2) {
        return Error(absl::StrCat("expected ", m == 0 ? "job, " : "",
                                  "mode, duration and ", num_resources_,
                                  " requests"));
      }
      int32_t mode_number;
      if (absl::Status s = Int(first, &mode_number); !s.ok()) return s;
      // Modes must be numbered from 1 upward, without gaps.
      if (mode_number != m + 1) {
        return Error(absl::StrCat("expected mode ", m + 1, " of job ", j + 1,
                                  ", not ", mode_number));
      }
      Mode* mode = task->add_modes();
      int32_t value;
      if (absl::Status s = Int(first + 1, &value); !s.ok()) return s;
      mode->set_duration(value);
      for (size_t r = 0; r < n; ++r) {
        if (absl::Status s = Int(first + 2 + r, &value); !s.ok()) return s;
        mode->add_demands(value);
      }
    }
  }
  return absl::OkStatus();
}

absl::Status PsplibParser::ParseAvailabilities() {
  if (num_resources_ < 0) return Error("availabilities before the resources");
  if (has_availabilities_) return Error("a second availability section");
  has_availabilities_ = true;
  // Without resources both lines are blank.
  if (num_resources_ == 0) return absl::OkStatus();
  // A header line ("R 1 R 2 N 1 ..."), then the capacities.
  if (absl::Status s = NextTokens("the availability header"); !s.ok()) {
    return s;
  }
  // The header names each resource with two tokens, such as "R 1", so it must hold twice as many
  // tokens as there are resources.
  if (tokens_.size() != 2 * static_cast<size_t>(num_resources_)) {
    return Error(absl::StrCat("the availability header should name ",
                              num_resources_, " resources"));
  }
  if (absl::Status s = NextTokens("the availabilities"); !s.ok()) return s;
  if (tokens_.size() != static_cast<size_t>(num_resources_)) {
    return Error(absl::StrCat("expected ", num_resources_, " availabilities"));
  }
  // The line holds that many values: the counts are now safe to use.
  AddResources(num_renewable_, true, false, &problem_);
  AddResources(num_nonrenewable_, false, false, &problem_);
  AddResources(num_doubly_, false, true, &problem_);
  for (int32_t r = 0; r < num_resources_; ++r) {
    int32_t value;
    if (absl::Status s = Int(r, &value); !s.ok()) return s;
    problem_.mutable_resources(r)->set_max_capacity(value);
  }
  return absl::OkStatus();
}

absl::StatusOr<WendrelProblem> PsplibParser::Parse() {
  std::string_view raw;
  // Dispatches on each top-level line; the section parsers read their own lines from lines_, so
  // the loop resumes after the whole section.
  while (lines_.NextNonBlank(&raw)) {
    const std::string_view line = Trim(raw);
    absl::Status status;
    // NextNonBlank returned a line that is not blank, so the trimmed line has a front.
    if (line.front() == '*') {
      continue;  // Separator.
    } else if (StartsWithNoCase(line, "file with basedata")) {
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) return Error("expected ':'");
      // Text fields of the message hold UTF-8; a stray byte of another
      // encoding is kept visible as U+FFFD.
      problem_.set_basedata(ToValidUtf8(Trim(line.substr(colon + 1))));
    } else if (StartsWithNoCase(line, "initial value random generator")) {
      const size_t colon = line.find(':');
      int64_t seed = 0;
      // A missing colon gives an empty view, hence no tokens and the seed error; the seed is read
      // as int64_t.
      Tokenize(colon == std::string_view::npos ? std::string_view()
                                               : line.substr(colon + 1),
               false, &tokens_);
      if (tokens_.empty() || !ParseInt(tokens_[0].text, &seed)) {
        return Error("expected an integer seed after ':'");
      }
      problem_.set_seed(seed);
    } else if (StartsWithNoCase(line, "projects")) {
      int32_t projects;
      status = HeaderValue(line, &projects);
      if (status.ok() && projects != 1) {
        return Error("only files of one project are supported");
      }
    } else if (StartsWithNoCase(line, "jobs")) {
      if (num_jobs_ >= 0) return Error("a second number of jobs");
      status = HeaderValue(line, &num_jobs_);
      if (status.ok() && num_jobs_ < 2) {
        return Error("a project has at least its source and sink jobs");
      }
    } else if (StartsWithNoCase(line, "horizon")) {
      int32_t horizon = 0;
      status = HeaderValue(line, &horizon);
      // Set even when HeaderValue fails, but that status then ends Parse.
      problem_.set_horizon(horizon);
      has_horizon_ = true;
    } else if (StartsWithNoCase(line, "RESOURCES") && line.size() == 9) {
      continue;
    } else if (StartsWithNoCase(line, "- renewable")) {
      status = ResourceCount(line, &num_renewable_);
    } else if (StartsWithNoCase(line, "- nonrenewable")) {
      status = ResourceCount(line, &num_nonrenewable_);
    } else if (StartsWithNoCase(line, "- doubly constrained")) {
      status = ResourceCount(line, &num_doubly_);
    } else if (StartsWithNoCase(line, "PROJECT INFORMATION")) {
      status = ParseProjectInformation();
    } else if (StartsWithNoCase(line, "PRECEDENCE RELATIONS")) {
      status = ParsePrecedences();
    } else if (StartsWithNoCase(line, "REQUESTS/DURATIONS")) {
      status = ParseRequests();
    } else if (StartsWithNoCase(line, "RESOURCEAVAILABILITIES") ||
               StartsWithNoCase(line, "RESOURCE AVAILABILITIES")) {
      // Both spellings are in circulation among PSPLIB files.
      status = ParseAvailabilities();
    } else {
      return Error(absl::StrCat("unexpected line \"", Excerpt(line), "\""));
    }
    if (!status.ok()) return status;
    // Once all three counts are known, their sum is formed in int64_t and must fit int32_t: counts
    // of 2000000000, 2000000000 and 0 are refused.
    if (num_resources_ < 0 && num_renewable_ >= 0 && num_nonrenewable_ >= 0 &&
        num_doubly_ >= 0) {
      const int64_t total = int64_t{num_renewable_} + num_nonrenewable_ +
                            num_doubly_;
      if (total > kInt32Max) return Error("too many resources");
      num_resources_ = static_cast<int32_t>(total);
    }
  }
  // The project information and the horizon may be absent, but these three sections may not.
  if (!has_precedences_ || !has_requests_ || !has_availabilities_) {
    return absl::InvalidArgumentError(
        "incomplete file: the precedence, request and availability sections "
        "are all needed");
  }
  // A horizon line, when present, wins, even if it is 0.
  if (!has_horizon_) problem_.set_horizon(DefaultHorizon(problem_));
  return std::move(problem_);
}

// ---------------------------------------------------------------------------
// Patterson (.rcp): a stream of integers; lines carry no meaning, so long
// successor lists may wrap.

class PattersonParser {
 public:
  explicit PattersonParser(std::string_view data) : data_(data) {}

  // Every count is checked before use, and each task or resource is added only as its values are
  // read, so a huge count fails at end of file instead of reserving memory.
  absl::StatusOr<WendrelProblem> Parse() {
    int32_t num_jobs, num_resources;
    // At least one job is required.
    if (absl::Status s = Next("the number of jobs", &num_jobs, 1); !s.ok()) {
      return s;
    }
    if (absl::Status s = Next("the number of resources", &num_resources);
        !s.ok()) {
      return s;
    }
    for (int32_t r = 0; r < num_resources; ++r) {
      int32_t capacity;
      if (absl::Status s = Next("a capacity", &capacity); !s.ok()) return s;
      Resource* resource = problem_.add_resources();
      resource->set_max_capacity(capacity);
      resource->set_renewable(true);
    }
    for (int32_t j = 0; j < num_jobs; ++j) {
      Task* task = problem_.add_tasks();
      Mode* mode = task->add_modes();
      int32_t value;
      if (absl::Status s = Next("a duration", &value); !s.ok()) return s;
      mode->set_duration(value);
      for (int32_t r = 0; r < num_resources; ++r) {
        if (absl::Status s = Next("a demand", &value); !s.ok()) return s;
        mode->add_demands(value);
      }
      int32_t num_successors;
      if (absl::Status s = Next("a number of successors", &num_successors);
          !s.ok()) {
        return s;
      }
      // Successors are 1-based, between 1 and num_jobs, and stored 0-based; they may name jobs
      // that are not read yet.
      for (int32_t k = 0; k < num_successors; ++k) {
        if (absl::Status s = Next("a successor", &value, 1); !s.ok()) return s;
        if (value > num_jobs) {
          return Error(absl::StrCat("successor ", value, " is not a job"));
        }
        task->add_successors(value - 1);
      }
    }
    std::string_view extra;
    // Any token after the last job fails the parse.
    if (NextToken(&extra)) {
      return Error(absl::StrCat("unexpected \"", Excerpt(extra),
                                "\" after the last job"));
    }
    problem_.set_horizon(DefaultHorizon(problem_));
    return std::move(problem_);
  }

 private:
  // line_ is the line of the last token read, or of the point where reading stopped.
  absl::Status Error(std::string_view message) const {
    return absl::InvalidArgumentError(
        absl::StrCat("line ", line_, ": ",
                     absl::string_view(message.data(), message.size())));
  }

  bool NextToken(std::string_view* token) {
    // Newlines are skipped like blanks but counted, so line_ reaches the line of the token that is
    // returned.
    while (pos_ < data_.size() &&
           (IsBlank(data_[pos_]) || data_[pos_] == '\n')) {
      if (data_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (pos_ >= data_.size()) return false;
    const size_t start = pos_;
    while (pos_ < data_.size() && !IsBlank(data_[pos_]) &&
           data_[pos_] != '\n') {
      ++pos_;
    }
    *token = data_.substr(start, pos_ - start);
    return true;
  }

  absl::Status Next(std::string_view what, int32_t* value, int32_t min = 0) {
    std::string_view token;
    const absl::string_view w(what.data(), what.size());
    if (!NextToken(&token)) {
      return absl::InvalidArgumentError(
          absl::StrCat("unexpected end of file: expected ", w));
    }
    if (!ParseInt(token, value) || *value < min) {
      return Error(absl::StrCat("expected ", w, " (an integer of at least ",
                                min, "), not \"", Excerpt(token), "\""));
    }
    return absl::OkStatus();
  }

  std::string_view data_;
  size_t pos_ = 0;
  // Starts at 1, since no newline precedes the first line.
  int64_t line_ = 1;
  WendrelProblem problem_;
};

// ---------------------------------------------------------------------------
// RCPSP/max (.sch)

class RcpspMaxParser : LineParser {
 public:
  explicit RcpspMaxParser(std::string_view data) : LineParser(data) {}

  absl::StatusOr<WendrelProblem> Parse();

 private:
  WendrelProblem problem_;
};

absl::StatusOr<WendrelProblem> RcpspMaxParser::Parse() {
  problem_.set_is_rcpsp_max(true);
  // Real activities, renewable, non-renewable and doubly constrained
  // resources; the activities come with a source and a sink.
  if (absl::Status s = NextTokens("the counts"); !s.ok()) return s;
  // The line must hold exactly the real activities and the renewable, non-renewable and doubly
  // constrained resource counts.
  if (tokens_.size() != 4) return Error("expected four counts");
  int32_t counts[4];
  for (int i = 0; i < 4; ++i) {
    if (absl::Status s = Int(i, &counts[i], 0); !s.ok()) return s;
  }
  // Guards the + 2 for the source and sink against int32_t overflow.
  if (counts[0] > kInt32Max - 2) return Error("too many activities");
  const int32_t num_tasks = counts[0] + 2;
  const int64_t total = int64_t{counts[1]} + counts[2] + counts[3];
  if (total > kInt32Max) return Error("too many resources");
  const int32_t num_resources = static_cast<int32_t>(total);

  // Activity lines: number, modes, successors, then the time lags, which
  // are checked once every activity's number of modes is known.
  std::vector<std::vector<int32_t>> lags;
  std::vector<int32_t> modes;
  for (int32_t t = 0; t < num_tasks; ++t) {
    // This is the only place where brackets are tokenized as such.
    if (absl::Status s = NextTokens("an activity line", true); !s.ok()) {
      return s;
    }
    int32_t number, num_modes, num_successors;
    if (absl::Status s = Int(0, &number, 0); !s.ok()) return s;
    if (number != t) {
      return Error(absl::StrCat("expected activity ", t, ", not ", number));
    }
    if (absl::Status s = Int(1, &num_modes, 1); !s.ok()) return s;
    if (absl::Status s = Int(2, &num_successors, 0); !s.ok()) return s;
    // Int(2) ensured at least three tokens; the successors may be fewer than the remaining tokens,
    // and the rest must be lags.
    if (static_cast<size_t>(num_successors) > tokens_.size() - 3) {
      return Error("fewer successors than announced");
    }
    Task* task = problem_.add_tasks();
    for (int32_t k = 0; k < num_successors; ++k) {
      int32_t successor;
      if (absl::Status s = Int(3 + k, &successor, 0); !s.ok()) return s;
      // Successors are 0-based and may name activities that come later.
      if (successor >= num_tasks) {
        return Error(absl::StrCat("successor ", successor,
                                  " is not an activity"));
      }
      task->add_successors(successor);
    }
    std::vector<int32_t>& task_lags = lags.emplace_back();
    for (size_t i = 3 + num_successors; i < tokens_.size(); ++i) {
      int32_t lag;
      // Every token after the successors must be a bracketed integer; there is no minimum, so
      // negative lags are kept.
      if (!tokens_[i].in_brackets || !ParseInt(tokens_[i].text, &lag)) {
        return Error(absl::StrCat("expected a time lag in brackets, not \"",
                                  Excerpt(tokens_[i].text), "\""));
      }
      task_lags.push_back(lag);
    }
    modes.push_back(num_modes);
  }

  // Mode lines: activity, mode, duration, one demand per resource.
  const size_t n = static_cast<size_t>(num_resources);
  for (int32_t t = 0; t < num_tasks; ++t) {
    Task* task = problem_.mutable_tasks(t);
    // modes[t] comes from the activity lines; all num_tasks entries exist once the first loop has
    // finished.
    for (int32_t m = 0; m < modes[t]; ++m) {
      if (absl::Status s = NextTokens("a mode line"); !s.ok()) return s;
      // Unlike in PSPLIB, every mode line carries its activity number.
      if (tokens_.size() != n + 3) {
        return Error(absl::StrCat("expected activity, mode, duration and ",
                                  num_resources, " demands"));
      }
      int32_t number, mode_number, value;
      if (absl::Status s = Int(0, &number, 0); !s.ok()) return s;
      if (absl::Status s = Int(1, &mode_number, 1); !s.ok()) return s;
      if (number != t || mode_number != m + 1) {
        return Error(absl::StrCat("expected mode ", m + 1, " of activity ", t,
                                  ", not mode ", mode_number, " of ", number));
      }
      Mode* mode = task->add_modes();
      if (absl::Status s = Int(2, &value, 0); !s.ok()) return s;
      mode->set_duration(value);
      for (size_t r = 0; r < n; ++r) {
        if (absl::Status s = Int(3 + r, &value, 0); !s.ok()) return s;
        mode->add_demands(value);
      }
    }
  }

  // Without resources the capacity line is blank.
  if (n > 0) {
    if (absl::Status s = NextTokens("the capacities"); !s.ok()) return s;
  } else {
    tokens_.clear();
  }
  if (tokens_.size() != n) {
    return Error(absl::StrCat("expected ", num_resources, " capacities"));
  }
  // Resources are created only after the capacity line shows all their values, in the order that
  // matches that line.
  AddResources(counts[1], true, false, &problem_);
  AddResources(counts[2], false, false, &problem_);
  AddResources(counts[3], false, true, &problem_);
  for (int32_t r = 0; r < num_resources; ++r) {
    int32_t value;
    if (absl::Status s = Int(r, &value, 0); !s.ok()) return s;
    problem_.mutable_resources(r)->set_max_capacity(value);
  }
  std::string_view extra;
  // Any text that is not blank after the capacities fails the parse.
  if (lines_.NextNonBlank(&extra)) {
    return Error("unexpected text after the capacities");
  }

  // One lag per successor and pair of modes, the activity's mode major.
  for (int32_t t = 0; t < num_tasks; ++t) {
    Task* task = problem_.mutable_tasks(t);
    // Stops adding once past what the line holds: no overflow.
    const int64_t given = static_cast<int64_t>(lags[t].size());
    int64_t expected = 0;
    for (int32_t successor : task->successors()) {
      // An activity with 2 modes and successors of 1 and 3 modes needs 2*1 + 2*3 = 8 lags; each
      // product is at most about 4.6e18, and expected never exceeds given before an addition, so
      // the sum fits in int64_t.
      expected += int64_t{modes[t]} * modes[successor];
      if (expected > given) break;
    }
    if (expected != given) {
      return absl::InvalidArgumentError(absl::StrCat(
          "activity ", t, " has ", given,
          " time lags; one per successor and pair of modes is needed"));
    }
    // The counts summed to given, so next never passes the end of lags[t].
    size_t next = 0;
    for (int32_t successor : task->successors()) {
      SuccessorDelays* delays = task->add_successor_delays();
      const int64_t count = int64_t{modes[t]} * modes[successor];
      for (int64_t k = 0; k < count; ++k) {
        delays->add_min_delays(lags[t][next++]);
      }
    }
  }
  problem_.set_horizon(DefaultHorizon(problem_));
  return std::move(problem_);
}

enum class Format { kPsplib, kPatterson, kRcpspMax };

const char* FormatName(Format format) {
  switch (format) {
    case Format::kPsplib:
      return "PSPLIB";
    case Format::kPatterson:
      return "Patterson";
    case Format::kRcpspMax:
      return "RCPSP/max";
  }
  // Reached only for a value outside the enumerators.
  return "project-scheduling";
}

// The format, from the text: PSPLIB files open with a line of stars or
// hold its section titles; RCPSP/max files put time lags in brackets and
// open with four counts, Patterson files with two.
absl::StatusOr<Format> DetectFormat(std::string_view data) {
  Lines lines(data);
  std::string_view first;
  if (!lines.NextNonBlank(&first)) {
    return absl::InvalidArgumentError("empty file");
  }
  first = Trim(first);
  // A first line of stars is enough on its own; otherwise the section title is searched in the
  // whole text, case-sensitively.
  if (first.front() == '*' ||
      data.find("PRECEDENCE RELATIONS") != std::string_view::npos) {
    return Format::kPsplib;
  }
  // A '[' anywhere selects RCPSP/max before the first line's tokens are counted.
  if (data.find('[') != std::string_view::npos) return Format::kRcpspMax;
  std::vector<Token> tokens;
  Tokenize(first, false, &tokens);
  if (tokens.size() == 2) return Format::kPatterson;
  if (tokens.size() == 4) return Format::kRcpspMax;
  return absl::InvalidArgumentError(
      "unknown format: neither PSPLIB, Patterson nor RCPSP/max");
}

// ParseWendrelData, also naming the format it recognised (for messages; left
// alone when the text is none of them).
absl::StatusOr<WendrelProblem> ParseData(std::string_view data,
                                         std::string_view* format_name) {
  // The whole text is scanned before detection, so a NUL byte fails in every format.
  for (char c : data) {
    if (c == '\0') return absl::InvalidArgumentError("binary data (NUL byte)");
  }
  absl::StatusOr<Format> format = DetectFormat(data);
  if (!format.ok()) return format.status();
  *format_name = FormatName(*format);
  absl::StatusOr<WendrelProblem> problem;
  switch (*format) {
    case Format::kPsplib:
      problem = PsplibParser(data).Parse();
      break;
    case Format::kPatterson:
      problem = PattersonParser(data).Parse();
      break;
    case Format::kRcpspMax:
      problem = RcpspMaxParser(data).Parse();
      break;
  }
  if (!problem.ok()) return problem.status();
  // Applied after each format's own parsing, so no problem leaves here with a successor outside
  // its tasks.
  if (absl::Status s = CheckSuccessors(*problem); !s.ok()) return s;
  return problem;
}

}  // namespace

absl::StatusOr<WendrelProblem> ParseWendrelData(std::string_view data) {
  std::string_view format_name;
  return ParseData(data, &format_name);
}

bool WendrelParser::ParseFile(const std::string& file_name) {
  // Cleared first, so every failing return leaves the problem empty.
  problem_.Clear();
  // ParseFile answers only true or false: the reason goes to the log, as
  // the other readers of the toolkit report theirs.
  // The shared reader refuses NUL in the name, FIFOs, devices and files
  // beyond the limit.
  absl::StatusOr<std::string> data =
      ReadFileToString(file_name, kMaxFileBytes);
  if (!data.ok()) {
    KELVANE_LOG(WARNING) << "Cannot read a project-scheduling file: "
                         << data.status().message();
    return false;
  }
  // This default is what the message names when the format was not recognised.
  std::string_view format_name = "project-scheduling";
  absl::StatusOr<WendrelProblem> problem = ParseData(*data, &format_name);
  if (!problem.ok()) {
    KELVANE_LOG(WARNING) << "Invalid " << format_name << " file \""
                         << ToValidUtf8(file_name)
                         << "\": " << problem.status().message();
    return false;
  }
  problem_ = *std::move(problem);
  // The stored name is the part after the last '/', or the whole name when there is none.
  const size_t slash = file_name.find_last_of('/');
  // A file name need not be UTF-8 (bytes from Python); the message's
  // name must be.
  problem_.set_name(ToValidUtf8(slash == std::string::npos
                                    ? std::string_view(file_name)
                                    : std::string_view(file_name).substr(
                                          slash + 1)));
  return true;
}

}  // namespace velmora::scheduling::wendrel
