// A positive table propagator of our own for tables whose columns hold
// many distinct values.  The engine's table propagators keep one bit per
// row for every value (rows times values: gigabytes for 100,000 rows of
// distinct values), and its element propagator, the other way to say
// "x equals one of these rows", sorts its whole array again after every
// copy of a space.  This one keeps one bit per row in each space, and the
// rows with every column's order by value once for all spaces: memory
// linear in the table, work linear in it per propagation.

#include "kelvane/sat/gecode_table.h"

#include <algorithm>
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

// The rows and, for each column, the row numbers in order of that column's
// value.  Shared, unchanged, by every copy of the propagator.
struct RowData {
  TableRows rows;
  std::vector<std::vector<int>> by_value;

  int Value(int row, int column) const {
    return rows.values[int64_t{row} * rows.arity + column];
  }
};

std::shared_ptr<const RowData> MakeRowData(const TableRows& rows) {
  auto data = std::make_shared<RowData>();
  data->rows = rows;
  const int n = rows.num_rows();
  std::vector<uint64_t> keys(n);
  for (int k = 0; k < rows.arity; ++k) {
    // (value, row) in one sortable word: the value moved to unsigned.
    for (int r = 0; r < n; ++r) {
      const uint64_t v = static_cast<uint32_t>(data->Value(r, k)) ^ 0x80000000u;
      keys[r] = (v << 32) | static_cast<uint32_t>(r);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = static_cast<int>(keys[i] & 0xffffffffu);
    data->by_value.push_back(std::move(order));
  }
  return data;
}

// Up to this many values a column's domain is narrowed to exactly the
// values the rows left hold; beyond, to their least and greatest.
constexpr int kMaxListedValues = 1 << 16;

// x equals one of the rows, or b -> (x equals one of the rows).
class RowTable : public Gecode::Propagator {
 public:
  RowTable(Home home, Gecode::ViewArray<IntView> x,
           std::shared_ptr<const RowData> data, BoolView b, bool reified)
      : Propagator(home),
        x_(x),
        data_(std::move(data)),
        b_(b),
        reified_(reified) {
    const int n = data_->rows.num_rows();
    words_ = (n + 63) / 64;
    alive_ = static_cast<Space&>(home).alloc<uint64_t>(words_);
    std::fill(alive_, alive_ + words_, ~uint64_t{0});
    if (n % 64 != 0) alive_[words_ - 1] = (uint64_t{1} << (n % 64)) - 1;
    num_alive_ = n;
    home.notice(*this, Gecode::AP_DISPOSE);
    x_.subscribe(home, *this, Gecode::Int::PC_INT_DOM);
    if (reified_) b_.subscribe(home, *this, Gecode::Int::PC_BOOL_VAL);
  }

  RowTable(Space& home, RowTable& p)
      : Propagator(home, p),
        data_(p.data_),
        words_(p.words_),
        num_alive_(p.num_alive_),
        reified_(p.reified_) {
    x_.update(home, p.x_);
    if (reified_) b_.update(home, p.b_);
    alive_ = home.alloc<uint64_t>(words_);
    std::memcpy(alive_, p.alive_, sizeof(uint64_t) * words_);
  }

  Gecode::Actor* copy(Space& home) override {
    return new (home) RowTable(home, *this);
  }

  PropCost cost(const Space&, const ModEventDelta&) const override {
    return PropCost::linear(PropCost::HI, num_alive_);
  }

  void reschedule(Space& home) override {
    x_.reschedule(home, *this, Gecode::Int::PC_INT_DOM);
    if (reified_) b_.reschedule(home, *this, Gecode::Int::PC_BOOL_VAL);
  }

  size_t dispose(Space& home) override {
    home.ignore(*this, Gecode::AP_DISPOSE);
    x_.cancel(home, *this, Gecode::Int::PC_INT_DOM);
    if (reified_) b_.cancel(home, *this, Gecode::Int::PC_BOOL_VAL);
    home.free<uint64_t>(alive_, words_);
    data_.~shared_ptr();
    (void)Propagator::dispose(home);
    return sizeof(*this);
  }

  ExecStatus propagate(Space& home, const ModEventDelta&) override {
    if (reified_ && b_.zero()) return home.ES_SUBSUMED(*this);
    DropUnmatchedRows();
    if (num_alive_ == 0) {
      if (!reified_) return Gecode::ES_FAILED;
      GECODE_ME_CHECK(b_.zero(home));
      return home.ES_SUBSUMED(*this);
    }
    if (reified_ && !b_.one()) return Gecode::ES_FIX;
    // Every value left in a column is held by some row left (or, for a
    // column of very many values, its bounds are), and every row left
    // matches the domains: nothing more to do until they change.
    Gecode::Region region;
    int* values = region.alloc<int>(num_alive_);
    for (int k = 0; k < x_.size(); ++k) {
      int m = 0;
      for (int r : data_->by_value[k]) {
        if (!Alive(r)) continue;
        const int v = data_->Value(r, k);
        if (m == 0 || values[m - 1] != v) values[m++] = v;
      }
      if (m > kMaxListedValues) {
        // A domain of that many holes would cost more to build and to copy
        // at every node than it saves: the bounds only.  The rows still
        // decide: one that leaves the domains is dropped all the same.
        GECODE_ME_CHECK(x_[k].gq(home, values[0]));
        GECODE_ME_CHECK(x_[k].lq(home, values[m - 1]));
      } else {
        Gecode::Iter::Values::Array held(values, m);
        GECODE_ME_CHECK(x_[k].inter_v(home, held, false));
      }
    }
    return x_.assigned() ? home.ES_SUBSUMED(*this) : Gecode::ES_FIX;
  }

 private:
  bool Alive(int r) const { return (alive_[r >> 6] >> (r & 63)) & 1; }

  // Drops the rows with a value outside its column's domain: each column's
  // rows in order of value against the domain's ranges in order.
  void DropUnmatchedRows() {
    for (int k = 0; k < x_.size() && num_alive_ > 0; ++k) {
      Gecode::Int::ViewRanges<IntView> range(x_[k]);
      for (int r : data_->by_value[k]) {
        if (!Alive(r)) continue;
        const int v = data_->Value(r, k);
        while (range() && range.max() < v) ++range;
        if (!range() || v < range.min()) {
          alive_[r >> 6] &= ~(uint64_t{1} << (r & 63));
          --num_alive_;
        }
      }
    }
  }

  Gecode::ViewArray<IntView> x_;
  std::shared_ptr<const RowData> data_;
  uint64_t* alive_;
  int words_ = 0;
  int num_alive_ = 0;
  BoolView b_;
  bool reified_;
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
                     const TableRows& rows,
                     const Gecode::BoolVar* enforcement) {
  if (home.failed()) return;
  Gecode::ViewArray<IntView> views(home, x);
  BoolView b = enforcement ? BoolView(*enforcement) : BoolView();
  (void)new (home) RowTable(home, views, MakeRowData(rows), b,
                            enforcement != nullptr);
}

}  // namespace velmora::sat
