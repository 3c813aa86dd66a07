// A positive table propagator of our own for tables whose columns hold
// many distinct values.  The engine's table propagators keep one bit per
// row for every value (rows times values: gigabytes for 100,000 rows of
// distinct values), and its element propagator, the other way to say
// "x equals one of these rows", sorts its whole array again after every
// copy of a space.
//
// This one keeps, for all spaces, each column's distinct values in order
// and the rows of each value; and in each space one bit per row (the rows
// that still match the domains) and one bit per column value (the values
// whose rows were not yet dropped).  Advisors tell which values left a
// domain, so that only the rows of those values are dropped; a column's
// values are then checked against the rows left only when a row of
// another column went.  The work of a propagation follows what changed,
// not the size of the table.
//
// Reading a table of millions of rows, and the first propagation, take a
// good part of a second: both look at the search's interrupt, and give up
// (the space failed, the cut noted) once it is due.

#include "kelvane/sat/gecode_table.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "gecode/int.hh"
#include "gecode/kernel.hh"

namespace velmora::sat {
namespace {

using Gecode::ExecStatus;
using Gecode::Home;
using Gecode::ModEventDelta;
using Gecode::PropCost;
using Gecode::Space;
using Gecode::Int::BoolView;
using Gecode::Int::IntView;

// Long loops look at the interrupt once in this many steps.
constexpr int64_t kStepsPerLook = int64_t{1} << 16;

// Counts the steps of a long loop and tells when the interrupt is due
// (noting the cut); once it was, it stays so.
class Watch {
 public:
  explicit Watch(SearchInterrupt* interrupt) : interrupt_(interrupt) {}

  // Whether the work must end now; looks at the interrupt every
  // kStepsPerLook steps.
  bool Step(int64_t steps = 1) {
    if (stopped_) return true;
    if (interrupt_ == nullptr) return false;
    steps_ += steps;
    if (steps_ < kStepsPerLook) return false;
    steps_ = 0;
    if (!interrupt_->Due()) return false;
    interrupt_->NoteCut();
    stopped_ = true;
    return true;
  }

 private:
  SearchInterrupt* interrupt_;
  int64_t steps_ = 0;
  bool stopped_ = false;
};

// Up to this many values a column's domain is narrowed to exactly the
// values the rows left hold ("listed"); beyond, to their least and
// greatest.
constexpr int kMaxListedValues = 1 << 16;

// One column of the table: its distinct values in increasing order, and
// the rows holding each, value by value.
struct ColumnData {
  std::vector<int> values;
  // The rows of values[j] are rows[start[j]] .. rows[start[j + 1] - 1].
  std::vector<int> start;
  std::vector<int> rows;
  // The index of each row's value (so that a row that goes names the
  // value that may have lost its last row).
  std::vector<int> value_of;
  // For each value, where among its rows one that matched was last found:
  // a hint shared by every space and worker, which is why it is atomic.
  std::unique_ptr<std::atomic<int>[]> hint;

  int size() const { return static_cast<int>(values.size()); }
  bool listed() const { return size() <= kMaxListedValues; }
  // The index of the first value >= v.
  int LowerIndex(int v) const {
    return static_cast<int>(std::lower_bound(values.begin(), values.end(), v) -
                            values.begin());
  }
  // The index of the last value <= v (-1 if none).
  int UpperIndex(int v) const {
    return static_cast<int>(std::upper_bound(values.begin(), values.end(), v) -
                            values.begin()) -
           1;
  }
};

// The table as the propagator reads it.  Shared, unchanged but for the
// hints, by every copy of the propagator.
struct RowData {
  int num_rows = 0;
  std::vector<ColumnData> columns;
  // Where each column's value bits start in a space's array of them, in
  // 64-bit words; the last entry is the array's size.
  std::vector<int> value_word;
  // The listed columns.
  std::vector<int> listed;
};

// The values of listed columns whose rows went during one propagation,
// each once: they may have lost their last row.  Scratch of the thread,
// empty between propagations.
struct Candidates {
  // One bit per value, as in a space's value bits.
  std::vector<uint64_t> queued;
  std::vector<std::vector<int>> values;
};

Candidates& ThreadCandidates() {
  thread_local Candidates candidates;
  return candidates;
}

// Sorts keys (value << 32 | row, the value moved to unsigned) by value,
// keeping the rows of a value in order: three stable passes over 11, 11
// and 10 bits of the value, each skipped when all keys agree on its bits.
// Returns false when the watch says to stop.
bool SortByValue(std::vector<uint64_t>& keys, Watch& watch) {
  std::vector<uint64_t> out(keys.size());
  int shift = 32;
  for (int bits : {11, 11, 10}) {
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    std::vector<size_t> count(size_t{1} << bits, 0);
    for (uint64_t k : keys) ++count[(k >> shift) & mask];
    if (watch.Step(static_cast<int64_t>(keys.size()))) return false;
    shift += bits;
    if (std::count(count.begin(), count.end(), keys.size()) == 1) continue;
    size_t sum = 0;
    for (size_t& c : count) {
      const size_t here = c;
      c = sum;
      sum += here;
    }
    for (uint64_t k : keys) out[count[(k >> (shift - bits)) & mask]++] = k;
    keys.swap(out);
    if (watch.Step(static_cast<int64_t>(keys.size()))) return false;
  }
  return true;
}

// Null when the watch said to stop.
std::shared_ptr<const RowData> MakeRowData(const TableRows& rows,
                                           Watch& watch) {
  auto data = std::make_shared<RowData>();
  const int n = rows.num_rows();
  data->num_rows = n;
  data->value_word.push_back(0);
  std::vector<uint64_t> keys(n);
  for (int k = 0; k < rows.arity; ++k) {
    const int* v = rows.values.data() + k;
    for (int r = 0; r < n; ++r, v += rows.arity) {
      const uint64_t u = static_cast<uint32_t>(*v) ^ 0x80000000u;
      keys[r] = (u << 32) | static_cast<uint32_t>(r);
    }
    if (watch.Step(n) || !SortByValue(keys, watch)) return nullptr;
    ColumnData column;
    column.rows.resize(n);
    uint64_t last = ~uint64_t{0};
    for (int i = 0; i < n; ++i) {
      const uint64_t u = keys[i] >> 32;
      if (u != last) {
        column.values.push_back(static_cast<int>(static_cast<uint32_t>(u) ^
                                                 0x80000000u));
        column.start.push_back(i);
        last = u;
      }
      column.rows[i] = static_cast<int>(keys[i] & 0xffffffffu);
    }
    column.start.push_back(n);
    column.value_of.resize(n);
    for (int j = 0; j < column.size(); ++j) {
      for (int i = column.start[j]; i < column.start[j + 1]; ++i) {
        column.value_of[column.rows[i]] = j;
      }
    }
    column.values.shrink_to_fit();
    column.start.shrink_to_fit();
    column.hint = std::make_unique<std::atomic<int>[]>(column.values.size());
    for (size_t j = 0; j < column.values.size(); ++j) {
      column.hint[j].store(0, std::memory_order_relaxed);
    }
    const int64_t value_words = (int64_t{column.size()} + 63) / 64;
    data->value_word.push_back(data->value_word.back() +
                               static_cast<int>(value_words));
    if (column.listed()) data->listed.push_back(k);
    data->columns.push_back(std::move(column));
    if (watch.Step(n)) return nullptr;
  }
  return data;
}

// Removed value ranges a column keeps until the next propagation; past
// them the whole column is looked at again.
constexpr int kPendingRanges = 4;

// What a space keeps of each column.
struct ColumnState {
  // Every value whose rows may still match lies in values[lo..hi].
  int lo;
  int hi;
  // The column's values must be checked against the rows left: all of a
  // listed column's, a column's bounds otherwise.
  bool check;
  // The domain lost values the advisor could not name: compare them all.
  bool rescan;
  // Ranges of values the domain lost, to drop the rows of.
  int num_pending;
  int pending[kPendingRanges][2];
};

class ColumnAdvisor : public Gecode::ViewAdvisor<IntView> {
 public:
  ColumnAdvisor(Space& home, Gecode::Propagator& p,
                Gecode::Council<ColumnAdvisor>& c, IntView x, int column)
      : ViewAdvisor<IntView>(home, p, c, x), column(column) {}
  ColumnAdvisor(Space& home, ColumnAdvisor& a)
      : ViewAdvisor<IntView>(home, a), column(a.column) {}

  int column;
};

// x equals one of the rows, or b -> (x equals one of the rows).
class RowTable : public Gecode::Propagator {
 public:
  RowTable(Home home, Gecode::ViewArray<IntView> x,
           std::shared_ptr<const RowData> data, BoolView b, bool reified,
           SearchInterrupt* interrupt)
      : Propagator(home),
        council_(home),
        data_(std::move(data)),
        b_(b),
        arity_(x.size()),
        reified_(reified),
        interrupt_(interrupt) {
    Space& space = home;
    const int n = data_->num_rows;
    row_words_ = static_cast<int>((int64_t{n} + 63) / 64);
    alive_ = space.alloc<uint64_t>(row_words_);
    std::fill(alive_, alive_ + row_words_, ~uint64_t{0});
    if (n % 64 != 0) alive_[row_words_ - 1] = (uint64_t{1} << (n % 64)) - 1;
    num_alive_ = n;
    const int value_words = data_->value_word.back();
    value_live_ = space.alloc<uint64_t>(value_words);
    std::fill(value_live_, value_live_ + value_words, ~uint64_t{0});
    columns_ = space.alloc<ColumnState>(arity_);
    views_ = space.alloc<IntView>(arity_);
    for (int k = 0; k < arity_; ++k) {
      ColumnState& c = columns_[k];
      c.lo = 0;
      c.hi = data_->columns[k].size() - 1;
      // The domains may have holes the rows were not read against.
      c.check = true;
      c.rescan = true;
      c.num_pending = 0;
      views_[k] = x[k];
      (void)new (home) ColumnAdvisor(space, *this, council_, x[k], k);
    }
    home.notice(*this, Gecode::AP_DISPOSE);
    if (reified_) b_.subscribe(home, *this, Gecode::Int::PC_BOOL_VAL);
    IntView::schedule(space, *this, Gecode::Int::ME_INT_DOM);
  }

  RowTable(Space& home, RowTable& p)
      : Propagator(home, p),
        data_(p.data_),
        row_words_(p.row_words_),
        num_alive_(p.num_alive_),
        arity_(p.arity_),
        reified_(p.reified_),
        interrupt_(p.interrupt_) {
    council_.update(home, p.council_);
    if (reified_) b_.update(home, p.b_);
    alive_ = home.alloc<uint64_t>(row_words_);
    std::memcpy(alive_, p.alive_, sizeof(uint64_t) * row_words_);
    const int value_words = data_->value_word.back();
    value_live_ = home.alloc<uint64_t>(value_words);
    std::memcpy(value_live_, p.value_live_, sizeof(uint64_t) * value_words);
    columns_ = home.alloc<ColumnState>(arity_);
    std::memcpy(columns_, p.columns_, sizeof(ColumnState) * arity_);
    // The views of this space, from the advisors (which the council copied).
    views_ = home.alloc<IntView>(arity_);
    for (Gecode::Advisors<ColumnAdvisor> a(council_); a(); ++a) {
      views_[a.advisor().column] = a.advisor().view();
    }
  }

  Gecode::Actor* copy(Space& home) override {
    return new (home) RowTable(home, *this);
  }

  PropCost cost(const Space&, const ModEventDelta&) const override {
    return PropCost::linear(PropCost::HI, arity_);
  }

  void reschedule(Space& home) override {
    if (reified_) b_.reschedule(home, *this, Gecode::Int::PC_BOOL_VAL);
    bool pending = num_alive_ == 0;
    for (int k = 0; k < arity_; ++k) {
      const ColumnState& c = columns_[k];
      pending = pending || c.check || c.rescan || c.num_pending > 0;
    }
    if (pending) IntView::schedule(home, *this, Gecode::Int::ME_INT_DOM);
  }

  size_t dispose(Space& home) override {
    home.ignore(*this, Gecode::AP_DISPOSE);
    council_.dispose(home);
    if (reified_) b_.cancel(home, *this, Gecode::Int::PC_BOOL_VAL);
    home.free<uint64_t>(alive_, row_words_);
    home.free<uint64_t>(value_live_, data_->value_word.back());
    home.free<ColumnState>(columns_, arity_);
    home.free<IntView>(views_, arity_);
    data_.~shared_ptr();
    (void)Propagator::dispose(home);
    return sizeof(*this);
  }

  ExecStatus advise(Space&, Gecode::Advisor& a0,
                    const Gecode::Delta& d) override {
    // This propagator's own narrowing only takes out values without rows.
    if (propagating_) return Gecode::ES_FIX;
    const ColumnAdvisor& a = static_cast<const ColumnAdvisor&>(a0);
    ColumnState& c = columns_[a.column];
    const IntView x = a.view();
    if (c.rescan) return Gecode::ES_NOFIX;
    if (x.assigned() || x.any(d) || c.num_pending == kPendingRanges) {
      c.rescan = true;
      c.num_pending = 0;
    } else {
      c.pending[c.num_pending][0] = x.min(d);
      c.pending[c.num_pending][1] = x.max(d);
      ++c.num_pending;
    }
    return Gecode::ES_NOFIX;
  }

  ExecStatus propagate(Space& home, const ModEventDelta&) override {
    if (reified_ && b_.zero()) return home.ES_SUBSUMED(*this);
    propagating_ = true;
    bool subsumed = false;
    const ExecStatus status = Propagate(home, &subsumed);
    propagating_ = false;
    // Disposes of this propagator: nothing of it may be touched after.
    if (status != Gecode::ES_FAILED && subsumed) {
      return home.ES_SUBSUMED(*this);
    }
    return status;
  }

 private:
  bool RowAlive(int r) const { return (alive_[r >> 6] >> (r & 63)) & 1; }
  uint64_t* ValueWords(int k) const {
    return value_live_ + data_->value_word[k];
  }
  bool ValueLive(int k, int j) const {
    return (ValueWords(k)[j >> 6] >> (j & 63)) & 1;
  }
  void ClearValue(int k, int j) {
    ValueWords(k)[j >> 6] &= ~(uint64_t{1} << (j & 63));
  }
  // The first value of column k from j on whose bit is set, or past `hi`.
  int NextLive(int k, int j, int hi) const {
    if (j > hi) return hi + 1;
    const uint64_t* words = ValueWords(k);
    int w = j >> 6;
    uint64_t bits = words[w] & (~uint64_t{0} << (j & 63));
    const int last = hi >> 6;
    while (bits == 0) {
      if (++w > last) return hi + 1;
      bits = words[w];
    }
    return std::min(hi + 1, (w << 6) + __builtin_ctzll(bits));
  }
  // The last value of column k up to j whose bit is set, or before `lo`.
  int PrevLive(int k, int j, int lo) const {
    if (j < lo) return lo - 1;
    const uint64_t* words = ValueWords(k);
    int w = j >> 6;
    uint64_t bits = words[w] & (~uint64_t{0} >> (63 - (j & 63)));
    const int first = lo >> 6;
    while (bits == 0) {
      if (--w < first) return lo - 1;
      bits = words[w];
    }
    return std::max(lo - 1, (w << 6) + 63 - __builtin_clzll(bits));
  }

  // Drops the rows of value j of column k; true if one was alive.  The
  // values of the listed columns that these rows held are queued in
  // `queue` to be checked.
  bool DropRowsOf(int k, int j, Candidates& queue, Watch& watch) {
    const ColumnData& col = data_->columns[k];
    bool dropped = false;
    const int end = col.start[j + 1];
    for (int i = col.start[j]; i < end; ++i) {
      const int r = col.rows[i];
      const uint64_t bit = uint64_t{1} << (r & 63);
      if (alive_[r >> 6] & bit) {
        alive_[r >> 6] &= ~bit;
        --num_alive_;
        dropped = true;
        for (int c : data_->listed) {
          if (c != k) Queue(c, data_->columns[c].value_of[r], queue);
        }
      }
    }
    (void)watch.Step(end - col.start[j]);
    return dropped;
  }

  void Queue(int c, int j, Candidates& queue) {
    if (!ValueLive(c, j)) return;
    uint64_t& word = queue.queued[data_->value_word[c] + (j >> 6)];
    const uint64_t bit = uint64_t{1} << (j & 63);
    if (word & bit) return;
    word |= bit;
    queue.values[c].push_back(j);
  }

  // Whether a row of value j of column k still matches.
  bool Held(int k, int j) const {
    const ColumnData& col = data_->columns[k];
    const int first = col.start[j];
    const int count = col.start[j + 1] - first;
    int at = col.hint[j].load(std::memory_order_relaxed);
    if (at >= count) at = 0;
    for (int i = 0; i < count; ++i) {
      if (RowAlive(col.rows[first + at])) {
        col.hint[j].store(at, std::memory_order_relaxed);
        return true;
      }
      if (++at == count) at = 0;
    }
    return false;
  }

  // Marks every column but k whose bounds may have lost their last rows
  // (or, with `all`, every column but k) to be checked.
  void RowsWent(int k, bool all = false) {
    for (int i = 0; i < arity_; ++i) {
      if (i != k && (all || !data_->columns[i].listed())) {
        columns_[i].check = true;
      }
    }
  }

  // Drops the rows of the values of column k in [from, to] not dropped yet.
  void DropRange(int k, int from, int to, Candidates& queue, Watch& watch) {
    const ColumnData& col = data_->columns[k];
    ColumnState& c = columns_[k];
    bool dropped = false;
    for (int j = std::max(c.lo, col.LowerIndex(from));
         j <= c.hi && col.values[j] <= to; ++j) {
      if (watch.Step()) return;
      if (!ValueLive(k, j)) continue;
      ClearValue(k, j);
      dropped = DropRowsOf(k, j, queue, watch) || dropped;
    }
    if (dropped) RowsWent(k);
  }

  // Column k is assigned: only the rows of its value stay.
  void KeepOnlyValue(int k, Watch& watch) {
    const ColumnData& col = data_->columns[k];
    ColumnState& c = columns_[k];
    const int v = views_[k].val();
    const int j = col.LowerIndex(v);
    const bool held = j >= c.lo && j <= c.hi && col.values[j] == v &&
                      ValueLive(k, j);
    const int before = num_alive_;
    Gecode::Region region;
    int kept = 0;
    int* keep = nullptr;
    if (held) {
      keep = region.alloc<int>(col.start[j + 1] - col.start[j]);
      for (int i = col.start[j]; i < col.start[j + 1]; ++i) {
        if (RowAlive(col.rows[i])) keep[kept++] = col.rows[i];
      }
    }
    std::fill(alive_, alive_ + row_words_, uint64_t{0});
    for (int i = 0; i < kept; ++i) {
      alive_[keep[i] >> 6] |= uint64_t{1} << (keep[i] & 63);
    }
    num_alive_ = kept;
    (void)watch.Step(row_words_ + kept);
    if (num_alive_ == before) return;
    // Each column's values are now those of the rows kept.
    for (int o = 0; o < arity_; ++o) {
      const ColumnData& other = data_->columns[o];
      ColumnState& oc = columns_[o];
      std::fill(ValueWords(o), value_live_ + data_->value_word[o + 1],
                uint64_t{0});
      oc.lo = other.size();
      oc.hi = -1;
      for (int i = 0; i < kept; ++i) {
        const int jj = other.value_of[keep[i]];
        ValueWords(o)[jj >> 6] |= uint64_t{1} << (jj & 63);
        oc.lo = std::min(oc.lo, jj);
        oc.hi = std::max(oc.hi, jj);
      }
      (void)watch.Step(data_->value_word[o + 1] - data_->value_word[o] + kept);
    }
    // The rows that went are not known one by one: every other column is
    // checked in full (its values left are few when the rows kept are).
    RowsWent(k, true);
  }

  // Drops the rows of every value of column k that left its domain.
  void Rescan(int k, Candidates& queue, Watch& watch) {
    if (views_[k].assigned()) return KeepOnlyValue(k, watch);
    const ColumnData& col = data_->columns[k];
    ColumnState& c = columns_[k];
    Gecode::Int::ViewRanges<IntView> range(views_[k]);
    bool dropped = false;
    for (int j = NextLive(k, c.lo, c.hi); j <= c.hi;
         j = NextLive(k, j + 1, c.hi)) {
      if (watch.Step()) return;
      const int v = col.values[j];
      while (range() && range.max() < v) ++range;
      if (range() && range.min() <= v) continue;
      ClearValue(k, j);
      dropped = DropRowsOf(k, j, queue, watch) || dropped;
    }
    if (dropped) RowsWent(k);
  }

  // Takes out of a listed column k the queued values that lost their last
  // row.
  ExecStatus NarrowQueued(Space& home, int k, const Candidates& queue,
                          Watch& watch) {
    const ColumnData& col = data_->columns[k];
    const std::vector<int>& queued = queue.values[k];
    // In order of value: the queue's bits from the least to the greatest.
    const auto [least, greatest] =
        std::minmax_element(queued.begin(), queued.end());
    const uint64_t* bits = queue.queued.data() + data_->value_word[k];
    Gecode::Region region;
    int* gone = region.alloc<int>(queued.size());
    int num_gone = 0;
    for (int w = *least >> 6; w <= *greatest >> 6; ++w) {
      for (uint64_t b = bits[w]; b != 0; b &= b - 1) {
        const int j = (w << 6) + __builtin_ctzll(b);
        if (ValueLive(k, j) && !Held(k, j)) {
          ClearValue(k, j);
          gone[num_gone++] = col.values[j];
        }
      }
      if (watch.Step(64)) return Gecode::ES_FAILED;
    }
    if (num_gone == 0) return Gecode::ES_OK;
    Gecode::Iter::Values::Array values(gone, num_gone);
    GECODE_ME_CHECK(views_[k].minus_v(home, values, false));
    return Gecode::ES_OK;
  }

  // Narrows the domain of column k to the values the rows left hold.
  ExecStatus Narrow(Space& home, int k, Watch& watch) {
    const ColumnData& col = data_->columns[k];
    ColumnState& c = columns_[k];
    IntView x = views_[k];
    if (!col.listed()) {
      // A domain of that many holes would cost more to build and to copy
      // at every node than it saves: the bounds only.  The rows still
      // decide: one that leaves the domains is dropped all the same.
      for (c.lo = NextLive(k, c.lo, c.hi); c.lo <= c.hi && !Held(k, c.lo);
           c.lo = NextLive(k, c.lo + 1, c.hi)) {
        ClearValue(k, c.lo);
        if (watch.Step()) return Gecode::ES_FAILED;
      }
      for (c.hi = PrevLive(k, c.hi, c.lo); c.lo <= c.hi && !Held(k, c.hi);
           c.hi = PrevLive(k, c.hi - 1, c.lo)) {
        ClearValue(k, c.hi);
        if (watch.Step()) return Gecode::ES_FAILED;
      }
      if (c.lo > c.hi) return Gecode::ES_FAILED;
      GECODE_ME_CHECK(x.gq(home, col.values[c.lo]));
      GECODE_ME_CHECK(x.lq(home, col.values[c.hi]));
      return Gecode::ES_OK;
    }
    if (c.lo > c.hi) return Gecode::ES_FAILED;
    Gecode::Region region;
    int* held = region.alloc<int>(c.hi - c.lo + 1);
    int num_held = 0;
    for (int j = NextLive(k, c.lo, c.hi); j <= c.hi;
         j = NextLive(k, j + 1, c.hi)) {
      if (Held(k, j)) {
        held[num_held++] = j;
      } else {
        ClearValue(k, j);
      }
      if (watch.Step()) return Gecode::ES_FAILED;
    }
    if (num_held == 0) return Gecode::ES_FAILED;
    c.lo = held[0];
    c.hi = held[num_held - 1];
    // The domain may still hold values no row has, or whose bits went
    // with the rows of another column's value: keep just those held.
    for (int i = 0; i < num_held; ++i) held[i] = col.values[held[i]];
    Gecode::Iter::Values::Array values(held, num_held);
    GECODE_ME_CHECK(x.inter_v(home, values, false));
    return Gecode::ES_OK;
  }

  // Empties the queue of candidates on the way out, however the
  // propagation ends.
  class QueueUser {
   public:
    QueueUser(const RowData& data, int arity)
        : data_(data), queue_(ThreadCandidates()) {
      const size_t words = data.value_word.back();
      if (queue_.queued.size() < words) queue_.queued.resize(words, 0);
      if (queue_.values.size() < static_cast<size_t>(arity)) {
        queue_.values.resize(arity);
      }
    }
    ~QueueUser() {
      for (int c : data_.listed) {
        for (int j : queue_.values[c]) {
          queue_.queued[data_.value_word[c] + (j >> 6)] = 0;
        }
        queue_.values[c].clear();
      }
    }
    Candidates& queue() { return queue_; }

   private:
    const RowData& data_;
    Candidates& queue_;
  };

  // Sets *subsumed when the propagator has done its work for good.
  ExecStatus Propagate(Space& home, bool* subsumed) {
    Watch watch(interrupt_);
    QueueUser user(*data_, arity_);
    Candidates& queue = user.queue();
    // First the rows of the values the domains lost.
    for (int k = 0; k < arity_; ++k) {
      ColumnState& c = columns_[k];
      // A column of many values keeps those outside the table in its
      // domain: its new bounds may stand on such values, to be moved onto
      // the rows'.
      if (c.rescan || c.num_pending > 0) {
        c.check = c.check || !data_->columns[k].listed();
      }
      if (c.rescan) {
        Rescan(k, queue, watch);
      } else {
        for (int p = 0; p < c.num_pending; ++p) {
          DropRange(k, c.pending[p][0], c.pending[p][1], queue, watch);
        }
      }
      c.rescan = false;
      c.num_pending = 0;
      if (watch.Step()) return Gecode::ES_FAILED;
      // The values outside the domain's bounds are dropped by now.
      const ColumnData& col = data_->columns[k];
      c.lo = std::max(c.lo, col.LowerIndex(views_[k].min()));
      c.hi = std::min(c.hi, col.UpperIndex(views_[k].max()));
    }
    if (num_alive_ == 0) {
      if (!reified_) return Gecode::ES_FAILED;
      GECODE_ME_CHECK(b_.zero(home));
      *subsumed = true;
      return Gecode::ES_FIX;
    }
    if (reified_ && !b_.one()) return Gecode::ES_FIX;
    // Then each column whose values may have lost their last row.
    for (int k = 0; k < arity_; ++k) {
      ColumnState& c = columns_[k];
      // An assigned column kept only the rows of its value.
      if (views_[k].assigned()) {
        c.check = false;
        continue;
      }
      if (c.check) {
        c.check = false;
        GECODE_ES_CHECK(Narrow(home, k, watch));
      } else if (data_->columns[k].listed() && !queue.values[k].empty()) {
        GECODE_ES_CHECK(NarrowQueued(home, k, queue, watch));
      }
    }
    // Every value left in a column is held by some row left (or, for a
    // column of very many values, its bounds are), and every row left
    // matches the domains: nothing more to do until they change.
    for (int k = 0; k < arity_; ++k) {
      if (!views_[k].assigned()) return Gecode::ES_FIX;
    }
    *subsumed = true;
    return Gecode::ES_FIX;
  }

  Gecode::Council<ColumnAdvisor> council_;
  std::shared_ptr<const RowData> data_;
  uint64_t* alive_ = nullptr;
  int row_words_ = 0;
  int num_alive_ = 0;
  uint64_t* value_live_ = nullptr;
  ColumnState* columns_ = nullptr;
  IntView* views_ = nullptr;
  BoolView b_;
  int arity_ = 0;
  bool reified_;
  bool propagating_ = false;
  SearchInterrupt* interrupt_;
};

}  // namespace

bool SupportBitsFit(const TableRows& rows) {
  const int64_t n = rows.num_rows();
  if (n == 0) return true;
  // Bits may reach a few times the table's own 32 bits a value, or a fixed
  // allowance: below it the engine's propagators, which follow the changes
  // of the domains rather than scan the rows, are worth their memory.
  constexpr int64_t kAllowanceBits = int64_t{8} * 32 * 1024 * 1024;
  constexpr int64_t kBitsPerTableBit = 16;
  const int64_t budget = std::max(
      kAllowanceBits, kBitsPerTableBit * 32 * n * int64_t{rows.arity});
  // Each value's bits are stored in 64-bit words: so many distinct values
  // in all the columns fit.
  const int64_t max_values = budget / (((n + 63) / 64) * 64);
  int64_t values = 0;
  for (int k = 0; k < rows.arity; ++k) {
    absl::flat_hash_set<int> distinct;
    for (int64_t r = 0; r < n; ++r) {
      if (distinct.insert(rows.values[r * rows.arity + k]).second &&
          ++values > max_values) {
        return false;
      }
    }
  }
  return true;
}

void PostTableByRows(Gecode::Home home, const Gecode::IntVarArgs& x,
                     const TableRows& rows, const Gecode::BoolVar* enforcement,
                     SearchInterrupt* interrupt) {
  if (home.failed()) return;
  Watch watch(interrupt);
  std::shared_ptr<const RowData> data = MakeRowData(rows, watch);
  if (data == nullptr) return home.fail();
  Gecode::ViewArray<IntView> views(home, x);
  BoolView b = enforcement ? BoolView(*enforcement) : BoolView();
  (void)new (home) RowTable(home, views, std::move(data), b,
                            enforcement != nullptr, interrupt);
}

}  // namespace velmora::sat
