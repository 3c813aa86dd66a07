// Our own propagators (the 128-bit product and the row table) against
// brute force over small random domains: the same solutions with and
// without an enforcement literal, and, for the table, every value without
// a matching row removed before any search.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "gecode/int.hh"
#include "gecode/search.hh"
#include "gtest/gtest.h"
#include "kelvane/sat/gecode_table.h"
#include "kelvane/sat/gecode_wide_product.h"

namespace velmora::sat {
namespace {

using Domains = std::vector<std::vector<int>>;
using Solutions = std::set<std::vector<int>>;

// Variables over the given value sets and one literal; the constraint
// under test is posted by the caller.
class TestSpace : public Gecode::Space {
 public:
  explicit TestSpace(const Domains& domains)
      : x(*this, static_cast<int>(domains.size())), b(*this, 0, 1) {
    for (size_t i = 0; i < domains.size(); ++i) {
      x[i] = Gecode::IntVar(*this, Gecode::IntSet(Gecode::IntArgs(domains[i])));
    }
  }
  TestSpace(TestSpace& s) : Space(s) {
    x.update(*this, s.x);
    b.update(*this, s.b);
  }
  Space* copy() override { return new TestSpace(*this); }

  Gecode::IntVarArray x;
  Gecode::BoolVar b;
};

// How the search narrows the domains: each way changes them differently
// (a value taken or removed, a bound moved, a domain split in two), and
// the propagators must follow every kind of change.
enum class Branching { kValueMin, kSplitMin, kSplitMax, kValuesMax };

// Every solution as (x..., b), found by `threads` workers.
Solutions Enumerate(TestSpace* root, Branching branching = Branching::kValueMin,
                    int threads = 1) {
  switch (branching) {
    case Branching::kValueMin:
      Gecode::branch(*root, root->x, Gecode::INT_VAR_NONE(),
                     Gecode::INT_VAL_MIN());
      break;
    case Branching::kSplitMin:
      Gecode::branch(*root, root->x, Gecode::INT_VAR_SIZE_MIN(),
                     Gecode::INT_VAL_SPLIT_MIN());
      break;
    case Branching::kSplitMax:
      Gecode::branch(*root, root->x, Gecode::INT_VAR_NONE(),
                     Gecode::INT_VAL_SPLIT_MAX());
      break;
    case Branching::kValuesMax:
      Gecode::branch(*root, root->x, Gecode::INT_VAR_SIZE_MAX(),
                     Gecode::INT_VALUES_MAX());
      break;
  }
  Gecode::branch(*root, root->b, Gecode::BOOL_VAL_MIN());
  Gecode::Search::Options options;
  options.threads = threads;
  Gecode::DFS<TestSpace> search(root, options);
  Solutions out;
  while (TestSpace* s = search.next()) {
    std::vector<int> sol;
    for (int i = 0; i < s->x.size(); ++i) sol.push_back(s->x[i].val());
    sol.push_back(s->b.val());
    out.insert(sol);
    delete s;
  }
  return out;
}

// Every (x..., b) over the domains with b -> holds(x), b = 1 unless
// `reified`.
Solutions BruteForce(const Domains& domains, bool reified,
                     const std::function<bool(const std::vector<int>&)>& holds) {
  Solutions out;
  std::vector<int> x(domains.size());
  std::function<void(size_t)> walk = [&](size_t i) {
    if (i == domains.size()) {
      const bool ok = holds(x);
      for (int b : {0, 1}) {
        if ((b == 1 || reified) && (b == 0 || ok)) {
          std::vector<int> sol = x;
          sol.push_back(b);
          out.insert(sol);
        }
      }
      return;
    }
    for (int v : domains[i]) {
      x[i] = v;
      walk(i + 1);
    }
  };
  walk(0);
  return out;
}

std::vector<int> RandomValues(std::mt19937& rng, int lo, int hi) {
  std::vector<int> values;
  for (int v = lo; v <= hi; ++v) {
    if (rng() % 3 != 0) values.push_back(v);
  }
  if (values.empty()) values.push_back(lo + static_cast<int>(rng() % (hi - lo + 1)));
  return values;
}

TEST(RowTableTest, MatchesBruteForce) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 3000; ++trial) {
    const int arity = 1 + static_cast<int>(rng() % 3);
    Domains domains;
    for (int k = 0; k < arity; ++k) domains.push_back(RandomValues(rng, -3, 3));
    TableRows rows;
    rows.arity = arity;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n * arity; ++i) {
      rows.values.push_back(static_cast<int>(rng() % 9) - 4);
    }
    const bool reified = rng() % 2 == 0;
    const auto holds = [&](const std::vector<int>& x) {
      for (int r = 0; r < n; ++r) {
        if (std::equal(x.begin(), x.end(), rows.values.begin() + r * arity)) {
          return true;
        }
      }
      return false;
    };
    auto space = std::make_unique<TestSpace>(domains);
    if (reified) {
      PostTableByRows(*space, space->x, rows, &space->b);
    } else {
      Gecode::rel(*space, space->b, Gecode::IRT_EQ, 1);
      PostTableByRows(*space, space->x, rows, nullptr);
    }
    const Solutions expected = BruteForce(domains, reified, holds);
    if (!reified && space->status() != Gecode::SS_FAILED) {
      // Before any search, each column holds just the values of the rows
      // that match every domain.
      for (int k = 0; k < arity; ++k) {
        std::set<int> supported;
        for (const auto& sol : expected) supported.insert(sol[k]);
        std::set<int> left;
        for (Gecode::IntVarValues v(space->x[k]); v(); ++v) left.insert(v.val());
        ASSERT_EQ(left, supported) << "trial " << trial << " column " << k;
      }
    }
    const auto branching = static_cast<Branching>(trial % 4);
    const int threads = trial % 50 == 0 ? 3 : 1;
    ASSERT_EQ(Enumerate(space.release(), branching, threads), expected)
        << "trial " << trial;
  }
}

// Columns of more distinct values than the propagator lists in a domain
// (it narrows their bounds only), under domains with holes between the
// rows' values: still exactly the rows within the domains, however the
// search narrows them.
TEST(RowTableTest, ColumnsOfManyValuesMatchTheRows) {
  std::mt19937 rng(13);
  constexpr int kRows = 70000;
  for (int trial = 0; trial < 16; ++trial) {
    TableRows rows;
    rows.arity = 2 + static_cast<int>(rng() % 2);
    for (int r = 0; r < kRows; ++r) {
      rows.values.push_back(static_cast<int>(rng() % 1000000000));
      rows.values.push_back(static_cast<int>(rng() % 6));
      if (rows.arity == 3) {
        rows.values.push_back(static_cast<int>(rng() % 100000) - 50000);
      }
    }
    // Ranges of values with a few holes each (a domain of thousands of
    // holes would make the engine's copies of it the whole cost).
    const auto holed = [&](std::vector<int>& domain, int from, int to) {
      std::vector<int> cuts;
      for (int h = 0; h < 6; ++h) {
        cuts.push_back(from + static_cast<int>(rng() % (to - from + 1)));
      }
      for (int v = from; v <= to; ++v) {
        bool cut = false;
        for (int c : cuts) cut = cut || (v >= c && v < c + 2000);
        if (!cut) domain.push_back(v);
      }
    };
    // The first column's domain: a few windows among its values.
    Domains domains(rows.arity);
    for (int w = 0; w < 5; ++w) {
      const int at = rows.values[(rng() % kRows) * rows.arity];
      holed(domains[0], at - 20000, at + 20000);
    }
    std::sort(domains[0].begin(), domains[0].end());
    domains[0].erase(std::unique(domains[0].begin(), domains[0].end()),
                     domains[0].end());
    domains[1] = RandomValues(rng, 0, 5);
    if (rows.arity == 3) holed(domains[2], -50000, 49999);
    Solutions expected;
    for (int r = 0; r < kRows; ++r) {
      std::vector<int> sol(rows.values.begin() + r * rows.arity,
                           rows.values.begin() + (r + 1) * rows.arity);
      bool in = true;
      for (int k = 0; k < rows.arity; ++k) {
        in = in && std::binary_search(domains[k].begin(), domains[k].end(),
                                      sol[k]);
      }
      sol.push_back(1);
      if (in) expected.insert(sol);
    }
    auto space = std::make_unique<TestSpace>(domains);
    Gecode::rel(*space, space->b, Gecode::IRT_EQ, 1);
    PostTableByRows(*space, space->x, rows,
                    trial % 2 == 0 ? &space->b : nullptr);
    const auto branching = static_cast<Branching>(trial % 4);
    const int threads = trial % 3 == 0 ? 3 : 1;
    ASSERT_EQ(Enumerate(space.release(), branching, threads), expected)
        << "trial " << trial;
  }
}

// A column of many values keeps its bounds on the values of the rows left:
// when another constraint moves a bound between two of them, onto the
// nearer one inside, and the other columns onto the bounds of the rows
// that are left.
TEST(RowTableTest, ColumnsOfManyValuesKeepTheirBoundsOnTheRows) {
  std::mt19937 rng(17);
  constexpr int kRows = 70000;
  TableRows rows;
  rows.arity = 2;
  for (int r = 0; r < kRows; ++r) {
    rows.values.push_back(static_cast<int>(rng() % 2000000000));
    rows.values.push_back(static_cast<int>(rng() % 2000000000));
  }
  const auto space = std::make_unique<TestSpace>(Domains{});
  Gecode::IntVarArgs x;
  x << Gecode::IntVar(*space, 0, 2000000000)
    << Gecode::IntVar(*space, 0, 2000000000);
  PostTableByRows(*space, x, rows, nullptr);
  ASSERT_NE(space->status(), Gecode::SS_FAILED);
  for (int cut : {1500000000, 1000000000, 700000000, 400000000}) {
    for (int k = 0; k < 2; ++k) {
      Gecode::rel(*space, x[k], Gecode::IRT_LQ, cut - 3 * k);
      ASSERT_NE(space->status(), Gecode::SS_FAILED);
      // The rows left: within both bounds, until nothing moves.
      int lo[2] = {x[0].min(), x[1].min()};
      int hi[2] = {x[0].max(), x[1].max()};
      int expect_lo[2] = {INT32_MAX, INT32_MAX};
      int expect_hi[2] = {INT32_MIN, INT32_MIN};
      for (int r = 0; r < kRows; ++r) {
        const int a = rows.values[2 * r], b = rows.values[2 * r + 1];
        if (a < lo[0] || a > hi[0] || b < lo[1] || b > hi[1]) continue;
        expect_lo[0] = std::min(expect_lo[0], a);
        expect_hi[0] = std::max(expect_hi[0], a);
        expect_lo[1] = std::min(expect_lo[1], b);
        expect_hi[1] = std::max(expect_hi[1], b);
      }
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(x[c].min(), expect_lo[c]) << "cut " << cut << " column " << c;
        EXPECT_EQ(x[c].max(), expect_hi[c]) << "cut " << cut << " column " << c;
      }
    }
  }
}

// Reading the rows and the first propagation of a large table give up,
// failing the space and noting a cut, once the interrupt is due.
TEST(RowTableTest, GivesUpWhenTheInterruptIsDue) {
  TableRows rows;
  rows.arity = 2;
  for (int r = 0; r < 200000; ++r) {
    rows.values.push_back(r * 7);
    rows.values.push_back(200000 - r);
  }
  enum When { kNever, kBeforeReading, kBeforePropagating };
  for (const When when : {kNever, kBeforeReading, kBeforePropagating}) {
    SearchInterrupt interrupt(nullptr, 0, SearchInterrupt::Clock::now());
    auto space = std::make_unique<TestSpace>(Domains{});
    Gecode::IntVarArgs x;
    x << Gecode::IntVar(*space, 0, 2000000000)
      << Gecode::IntVar(*space, 0, 2000000000);
    if (when == kBeforeReading) interrupt.Halt();
    PostTableByRows(*space, x, rows, nullptr, &interrupt);
    if (when == kBeforePropagating) interrupt.Halt();
    const bool failed = space->status() == Gecode::SS_FAILED;
    EXPECT_EQ(failed, when != kNever) << when;
    EXPECT_EQ(interrupt.cut(), when != kNever) << when;
  }
}

TEST(WideProductTest, MatchesBruteForce) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 3000; ++trial) {
    const int factors = 2 + static_cast<int>(rng() % 2);
    Domains domains;
    for (int k = 0; k < factors; ++k) domains.push_back(RandomValues(rng, -4, 4));
    domains.push_back(RandomValues(rng, -12, 12));  // the target
    const bool reified = rng() % 2 == 0;
    const auto holds = [&](const std::vector<int>& x) {
      int64_t p = 1;
      for (int k = 0; k < factors; ++k) p *= x[k];
      return p == x[factors];
    };
    auto space = std::make_unique<TestSpace>(domains);
    Gecode::IntVarArgs xs;
    for (int k = 0; k < factors; ++k) xs << space->x[k];
    if (reified) {
      PostWideProduct(*space, xs, space->x[factors], &space->b);
    } else {
      Gecode::rel(*space, space->b, Gecode::IRT_EQ, 1);
      PostWideProduct(*space, xs, space->x[factors], nullptr);
    }
    ASSERT_EQ(Enumerate(space.release()), BruteForce(domains, reified, holds))
        << "trial " << trial;
  }
}

TEST(WideProductTest, WideFactorsNarrowToTheTargetsDivisors) {
  constexpr int kTop = 2147483646;
  auto space = std::make_unique<TestSpace>(Domains{});
  Gecode::IntVar x(*space, -kTop, kTop), y(*space, -kTop, kTop), t(*space, 5, 5);
  PostWideProduct(*space, Gecode::IntVarArgs({x, y}), t, nullptr);
  ASSERT_NE(space->status(), Gecode::SS_FAILED);
  EXPECT_EQ(x.min(), -5);
  EXPECT_EQ(x.max(), 5);
  EXPECT_FALSE(x.in(0));
  EXPECT_EQ(y.min(), -5);
  EXPECT_EQ(y.max(), 5);
}

}  // namespace
}  // namespace velmora::sat
