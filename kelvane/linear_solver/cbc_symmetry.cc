#include "kelvane/linear_solver/cbc_symmetry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::tesk {

namespace {

using Colour = std::uint64_t;

// A well-spread 64-bit mix of `x` (the finaliser of splitmix64).
Colour Mix(Colour x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

Colour Bits(double v) {
  if (v == 0.0) v = 0.0;  // -0 and +0 are one value
  Colour bits;
  std::memcpy(&bits, &v, sizeof(bits));
  return bits;
}

// True when column `j` is a 0-1 column.
bool IsBinary(const CoinLinearModel& model, int j) {
  return model.is_integer[j] && model.column_lower[j] == 0.0 &&
         model.column_upper[j] == 1.0;
}

// True when row `i` has at least two terms, all on 0-1 columns and with
// one coefficient a, and its sides let at most one of them be 1 (a > 0 and
// an upper side below 2a, or a < 0 and a lower side above 2a).
bool IsPackingRow(const CoinLinearModel& model, int i) {
  const int begin = model.row_starts[i];
  const int end = model.row_starts[i + 1];
  if (end - begin < 2) return false;
  const double a = model.row_values[begin];
  for (int k = begin; k < end; ++k) {
    if (model.row_values[k] != a || !IsBinary(model, model.row_columns[k])) {
      return false;
    }
  }
  return a > 0.0 ? model.row_upper[i] < 2.0 * a : model.row_lower[i] > 2.0 * a;
}

// Colour refinement over the bipartite graph of rows and columns, whose
// edges carry the coefficients: each round gives a vertex the colour of
// its own colour with the multiset of its (neighbour's colour, coefficient)
// pairs, until the number of colours stops growing.  Colours are hashes,
// so that two runs that differ only by a symmetry of the model give the
// same colours to the images of each other's vertices; a collision can
// only make a candidate that the exact check then refuses.
class ColourRefinement {
 public:
  explicit ColourRefinement(const CoinLinearModel& model) : model_(model) {
    // A column-ordered copy of the rows.
    const int n = model.num_columns;
    column_starts_.assign(n + 1, 0);
    for (int k = 0; k < static_cast<int>(model.row_columns.size()); ++k) {
      ++column_starts_[model.row_columns[k] + 1];
    }
    std::partial_sum(column_starts_.begin(), column_starts_.end(),
                     column_starts_.begin());
    column_rows_.resize(model.row_columns.size());
    column_values_.resize(model.row_columns.size());
    std::vector<int> next(column_starts_.begin(), column_starts_.end() - 1);
    for (int i = 0; i < model.num_rows; ++i) {
      for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
        const int at = next[model.row_columns[k]]++;
        column_rows_[at] = i;
        column_values_[at] = model.row_values[k];
      }
    }
  }

  // The colours every vertex starts from: a column's bounds, objective and
  // integrality; a row's sides.
  void Start(std::vector<Colour>* columns, std::vector<Colour>* rows) const {
    columns->resize(model_.num_columns);
    rows->resize(model_.num_rows);
    for (int j = 0; j < model_.num_columns; ++j) {
      Colour c = Mix(Bits(model_.column_lower[j]));
      c = Mix(c ^ Bits(model_.column_upper[j]));
      c = Mix(c ^ Bits(model_.objective[j]));
      (*columns)[j] = Mix(c ^ (model_.is_integer[j] ? 1 : 2));
    }
    for (int i = 0; i < model_.num_rows; ++i) {
      Colour c = Mix(Bits(model_.row_lower[i]) ^ 0x5151);
      (*rows)[i] = Mix(c ^ Bits(model_.row_upper[i]));
    }
  }

  // Refines the colours until they are stable.  Each round costs about
  // twice the model's terms, taken from `*budget`; false when the budget
  // ran out first (the colours are then a coarser partition than the
  // stable one, still refined by every round done).
  bool Refine(std::vector<Colour>* columns, std::vector<Colour>* rows,
              long long* budget) const {
    std::vector<Colour> next_columns(columns->size());
    std::vector<Colour> next_rows(rows->size());
    int count = Distinct(*columns, *rows);
    const long long round_cost = 2 * static_cast<long long>(
                                         model_.row_columns.size()) +
                                 model_.num_columns + model_.num_rows;
    while (true) {
      if (*budget < round_cost) {
        *budget = 0;
        return false;
      }
      *budget -= round_cost;
      for (int i = 0; i < model_.num_rows; ++i) {
        Colour sum = 0;
        for (int k = model_.row_starts[i]; k < model_.row_starts[i + 1]; ++k) {
          sum += Mix((*columns)[model_.row_columns[k]] ^
                     Mix(Bits(model_.row_values[k])));
        }
        next_rows[i] = Mix((*rows)[i] ^ Mix(sum));
      }
      for (int j = 0; j < model_.num_columns; ++j) {
        Colour sum = 0;
        for (int k = column_starts_[j]; k < column_starts_[j + 1]; ++k) {
          sum += Mix((*rows)[column_rows_[k]] ^ Mix(Bits(column_values_[k])));
        }
        next_columns[j] = Mix((*columns)[j] ^ Mix(sum + 0x77));
      }
      columns->swap(next_columns);
      rows->swap(next_rows);
      const int now = Distinct(*columns, *rows);
      if (now == count) return true;
      count = now;
    }
  }

 private:
  static int Distinct(const std::vector<Colour>& columns,
                      const std::vector<Colour>& rows) {
    std::vector<Colour> all(columns);
    all.insert(all.end(), rows.begin(), rows.end());
    std::sort(all.begin(), all.end());
    return static_cast<int>(std::unique(all.begin(), all.end()) - all.begin());
  }

  const CoinLinearModel& model_;
  std::vector<int> column_starts_;
  std::vector<int> column_rows_;
  std::vector<double> column_values_;
};

// The permutation of the columns that swaps blocks `s` and `t` of `group`,
// position by position.
std::vector<int> BlockSwap(int num_columns, const ColumnBlocks& group, int s,
                           int t) {
  std::vector<int> image(num_columns);
  std::iota(image.begin(), image.end(), 0);
  for (size_t r = 0; r < group.blocks[s].size(); ++r) {
    image[group.blocks[s][r]] = group.blocks[t][r];
    image[group.blocks[t][r]] = group.blocks[s][r];
  }
  return image;
}

// The blocks that individualising each column of `members` (columns of one
// colour) in turn makes, or none.  Run t gives member t a colour of its
// own and refines.  A symmetry that swaps blocks 0 and t maps run 0's
// colours onto run t's, so it is guessed from them: within each colour,
// the columns that both runs give it stay, and the others are matched in
// the order of their indices (the order a model's author lays out like
// items in like blocks; identical items leave classes of several columns).
// The guess must be a swap: an involution that moves block 0 (the columns
// that every guess moves; with two blocks, the smaller column of each
// pair) onto a block t disjoint from the others.  Whether it maps the model
// onto itself is for the caller to check.
std::optional<ColumnBlocks> BlocksAround(const ColourRefinement& refinement,
                                         const std::vector<Colour>& columns,
                                         const std::vector<Colour>& rows,
                                         const std::vector<int>& members,
                                         long long* budget) {
  const int n = static_cast<int>(columns.size());
  const int k = static_cast<int>(members.size());
  // Each run's columns by colour, then index.
  std::vector<std::vector<std::pair<Colour, int>>> runs(k);
  for (int t = 0; t < k; ++t) {
    std::vector<Colour> run_columns = columns;
    std::vector<Colour> run_rows = rows;
    run_columns[members[t]] = Mix(run_columns[members[t]] ^ 0xb10c);
    if (!refinement.Refine(&run_columns, &run_rows, budget)) {
      return std::nullopt;
    }
    runs[t].resize(n);
    for (int j = 0; j < n; ++j) runs[t][j] = {run_columns[j], j};
    std::sort(runs[t].begin(), runs[t].end());
  }
  // The guessed swap of blocks 0 and t, for t >= 1.
  std::vector<std::vector<int>> swaps(k);
  for (int t = 1; t < k; ++t) {
    std::vector<int>& image = swaps[t];
    image.resize(n);
    std::iota(image.begin(), image.end(), 0);
    const auto& from = runs[0];
    const auto& to = runs[t];
    for (int begin = 0; begin < n;) {
      int end = begin;
      while (end < n && from[end].first == from[begin].first) ++end;
      for (int p = begin; p < end; ++p) {
        if (to[p].first != from[begin].first) return std::nullopt;
      }
      if (end < n && to[end].first == from[begin].first) return std::nullopt;
      // Columns only run 0 gives the colour go to those only run t gives it.
      std::vector<int> gone;
      std::vector<int> come;
      int a = begin;
      int b = begin;
      while (a < end || b < end) {
        if (b == end || (a < end && from[a].second < to[b].second)) {
          gone.push_back(from[a++].second);
        } else if (a == end || to[b].second < from[a].second) {
          come.push_back(to[b++].second);
        } else {
          ++a;
          ++b;
        }
      }
      for (size_t r = 0; r < gone.size(); ++r) image[gone[r]] = come[r];
      begin = end;
    }
    for (int j = 0; j < n; ++j) {
      if (image[image[j]] != j) return std::nullopt;
    }
  }
  ColumnBlocks group;
  group.blocks.resize(k);
  std::vector<int>& first = group.blocks[0];
  for (int j = 0; j < n; ++j) {
    bool moved = true;
    for (int t = 1; t < k && moved; ++t) moved = swaps[t][j] != j;
    if (moved && (k > 2 || j < swaps[1][j])) first.push_back(j);
  }
  if (first.empty()) return std::nullopt;
  std::vector<char> used(n, 0);
  for (const int j : first) used[j] = 1;
  for (int t = 1; t < k; ++t) {
    int moved = 0;
    for (int j = 0; j < n; ++j) moved += swaps[t][j] != j;
    if (moved != 2 * static_cast<int>(first.size())) return std::nullopt;
    for (const int j : first) {
      const int to = swaps[t][j];
      if (used[to]) return std::nullopt;
      used[to] = 1;
      group.blocks[t].push_back(to);
    }
  }
  return group;
}

// The block position of every column of `group` (-1 for other columns).
std::vector<int> PositionsOf(int num_columns, const ColumnBlocks& group,
                             std::vector<int>* block_of) {
  std::vector<int> position(num_columns, -1);
  block_of->assign(num_columns, -1);
  for (size_t t = 0; t < group.blocks.size(); ++t) {
    for (size_t r = 0; r < group.blocks[t].size(); ++r) {
      position[group.blocks[t][r]] = static_cast<int>(r);
      (*block_of)[group.blocks[t][r]] = static_cast<int>(t);
    }
  }
  return position;
}

// The positions of `group` whose columns make up a set-packing row of
// `model` (one column of every block at that position and no other), in
// the order of those rows in the model (the order the model's author gave
// its items, which suits the search better than any other at hand).
std::vector<int> PackingPositions(const CoinLinearModel& model,
                                  const ColumnBlocks& group) {
  std::vector<int> block_of;
  const std::vector<int> position =
      PositionsOf(model.num_columns, group, &block_of);
  const int k = static_cast<int>(group.blocks.size());
  std::vector<int> out;
  std::vector<char> listed(group.blocks[0].size(), 0);
  for (int i = 0; i < model.num_rows; ++i) {
    if (model.row_starts[i + 1] - model.row_starts[i] != k ||
        !IsPackingRow(model, i)) {
      continue;
    }
    const int r = position[model.row_columns[model.row_starts[i]]];
    if (r < 0) continue;
    std::vector<char> seen(k, 0);
    bool fits = true;
    for (int p = model.row_starts[i]; p < model.row_starts[i + 1]; ++p) {
      const int j = model.row_columns[p];
      if (position[j] != r || seen[block_of[j]]) {
        fits = false;
        break;
      }
      seen[block_of[j]] = 1;
    }
    if (fits && !listed[r]) {
      listed[r] = 1;
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace

bool IsModelSymmetry(const CoinLinearModel& model,
                     const std::vector<int>& image) {
  const int n = model.num_columns;
  if (static_cast<int>(image.size()) != n) return false;
  std::vector<char> hit(n, 0);
  for (int j = 0; j < n; ++j) {
    const int to = image[j];
    if (to < 0 || to >= n || hit[to]) return false;
    hit[to] = 1;
    if (model.column_lower[j] != model.column_lower[to] ||
        model.column_upper[j] != model.column_upper[to] ||
        model.objective[j] != model.objective[to] ||
        model.is_integer[j] != model.is_integer[to]) {
      return false;
    }
  }
  // Only the rows that touch a moved column can change; those, as they are
  // and renamed, must be the same multiset.
  using Row = std::pair<std::pair<double, double>,
                        std::vector<std::pair<int, double>>>;
  std::map<Row, int> rows;
  std::vector<Row> images;
  for (int i = 0; i < model.num_rows; ++i) {
    const int begin = model.row_starts[i];
    const int end = model.row_starts[i + 1];
    bool moved = false;
    for (int k = begin; k < end && !moved; ++k) {
      moved = image[model.row_columns[k]] != model.row_columns[k];
    }
    if (!moved) continue;
    Row row{{model.row_lower[i], model.row_upper[i]}, {}};
    Row renamed = row;
    for (int k = begin; k < end; ++k) {
      row.second.emplace_back(model.row_columns[k], model.row_values[k]);
      renamed.second.emplace_back(image[model.row_columns[k]],
                                  model.row_values[k]);
    }
    std::sort(row.second.begin(), row.second.end());
    std::sort(renamed.second.begin(), renamed.second.end());
    ++rows[std::move(row)];
    images.push_back(std::move(renamed));
  }
  for (const Row& renamed : images) {
    auto it = rows.find(renamed);
    if (it == rows.end() || it->second == 0) return false;
    --it->second;
  }
  return true;
}

std::vector<ColumnBlocks> FindColumnBlocks(const CoinLinearModel& model) {
  std::vector<ColumnBlocks> out;
  const int n = model.num_columns;
  // The colours that one column of each packing row fixes: only colours
  // met twice in one such row are tried.
  std::vector<int> packing_rows;
  for (int i = 0; i < model.num_rows; ++i) {
    if (IsPackingRow(model, i)) packing_rows.push_back(i);
  }
  if (packing_rows.empty()) return out;
  const long long size = static_cast<long long>(model.row_columns.size()) +
                         model.num_columns + model.num_rows;
  long long budget = 40 * size + 1000000;
  const ColourRefinement refinement(model);
  std::vector<Colour> columns;
  std::vector<Colour> rows;
  refinement.Start(&columns, &rows);
  if (!refinement.Refine(&columns, &rows, &budget)) return out;

  std::vector<char> taken(n, 0);
  std::map<Colour, char> tried;
  for (const int i : packing_rows) {
    // The row's columns by colour.
    std::map<Colour, std::vector<int>> members;
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      members[columns[model.row_columns[k]]].push_back(model.row_columns[k]);
    }
    for (const auto& [colour, group_members] : members) {
      if (group_members.size() < 2 || tried[colour]) continue;
      tried[colour] = 1;
      if (std::any_of(group_members.begin(), group_members.end(),
                      [&](int j) { return taken[j]; })) {
        continue;
      }
      std::optional<ColumnBlocks> group =
          BlocksAround(refinement, columns, rows, group_members, &budget);
      if (!group.has_value()) {
        if (budget <= 0) return out;
        continue;
      }
      bool fits = true;
      for (const std::vector<int>& block : group->blocks) {
        for (const int j : block) fits = fits && !taken[j];
      }
      for (size_t t = 0; fits && t + 1 < group->blocks.size(); ++t) {
        budget -= size;
        fits = IsModelSymmetry(model, BlockSwap(n, *group, t, t + 1));
      }
      if (!fits) continue;
      for (const std::vector<int>& block : group->blocks) {
        for (const int j : block) taken[j] = 1;
      }
      out.push_back(*std::move(group));
      if (budget <= 0) return out;
    }
  }
  return out;
}

BrokenSymmetry BreakSymmetry(const CoinLinearModel& model) {
  BrokenSymmetry out;
  out.model = model;
  // The added rows' terms stay within the model's own size (and a floor
  // for small models): an orbitope of m rows and k blocks has about
  // m^2 k / 2 of them.
  const long long term_budget =
      std::max<long long>(static_cast<long long>(model.row_columns.size()),
                          20000);
  long long terms = 0;
  for (ColumnBlocks& group : FindColumnBlocks(model)) {
    std::vector<int> positions = PackingPositions(model, group);
    if (positions.size() < 2) continue;
    const int k = static_cast<int>(group.blocks.size());
    // Keep the first rows that fit the budget.
    size_t m = 0;
    long long group_terms = 0;
    while (m < positions.size()) {
      const long long more = static_cast<long long>(m + 1) *
                             std::min<long long>(k - 1, m);
      if (terms + group_terms + more > term_budget) break;
      group_terms += more;
      ++m;
    }
    if (m < 2) continue;
    positions.resize(m);
    terms += group_terms;
    CoinLinearModel& searched = out.model;
    auto at = [&](int i, int t) { return group.blocks[t][positions[i]]; };
    for (int i = 0; i < static_cast<int>(m); ++i) {
      for (int t = 1; t < k; ++t) {
        if (t > i) {
          searched.column_upper[at(i, t)] = 0.0;
          continue;
        }
        // X[i][t] - sum over l < i of X[l][t-1] <= 0.
        searched.row_columns.push_back(at(i, t));
        searched.row_values.push_back(1.0);
        for (int l = 0; l < i; ++l) {
          searched.row_columns.push_back(at(l, t - 1));
          searched.row_values.push_back(-1.0);
        }
        searched.row_starts.push_back(
            static_cast<int>(searched.row_columns.size()));
        searched.row_lower.push_back(-std::numeric_limits<double>::infinity());
        searched.row_upper.push_back(0.0);
        ++searched.num_rows;
      }
    }
    out.positions.push_back(std::move(positions));
    out.groups.push_back(std::move(group));
  }
  return out;
}

std::vector<double> OrderedImage(const BrokenSymmetry& broken,
                                 const std::vector<double>& point) {
  if (static_cast<int>(point.size()) != broken.model.num_columns) return point;
  std::vector<double> out = point;
  for (size_t g = 0; g < broken.groups.size(); ++g) {
    const ColumnBlocks& group = broken.groups[g];
    const std::vector<int>& positions = broken.positions[g];
    const int k = static_cast<int>(group.blocks.size());
    // The first packing row where each block holds its 1.
    std::vector<std::pair<int, int>> first(k);
    for (int t = 0; t < k; ++t) {
      first[t] = {std::numeric_limits<int>::max(), t};
      for (int i = 0; i < static_cast<int>(positions.size()); ++i) {
        const double v = out[group.blocks[t][positions[i]]];
        const double rounded = std::round(v);
        if (std::abs(v - rounded) > 1e-9 || (rounded != 0.0 && rounded != 1.0)) {
          return point;
        }
        if (rounded == 1.0) {
          first[t].first = i;
          break;
        }
      }
    }
    std::sort(first.begin(), first.end());
    std::vector<double> moved = out;
    for (int t = 0; t < k; ++t) {
      const std::vector<int>& from = group.blocks[first[t].second];
      for (size_t r = 0; r < from.size(); ++r) {
        moved[group.blocks[t][r]] = out[from[r]];
      }
    }
    out = std::move(moved);
  }
  return out;
}

}  // namespace velmora::tesk
