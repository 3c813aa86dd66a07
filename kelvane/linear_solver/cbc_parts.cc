/*
 * Splits a MIP into groups of rows that share no unfixed column, solves each group as a model of
 * its own, and joins the parts' points into one answer. IndependentParts finds the groups with a
 * union-find over rows, sends columns and leftover rows to parts, and rebuilds each part with
 * local column numbers. SolveByIndependentParts solves the parts in order, each with a share of
 * the time left. It solves the whole model instead when no split exists, a part ends without a
 * point, or the parts' objectives cancel.
 */
#include "kelvane/linear_solver/cbc_parts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"

namespace velmora::tesk {

namespace {

bool IsFixed(const CoinLinearModel& model, int j) {
  return model.column_lower[j] == model.column_upper[j];
}

// Path halving: each step points i at its grandparent, so later lookups on the same chain are
// shorter; `parent` is changed in place.
int Root(std::vector<int>& parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

std::vector<ModelPart> IndependentParts(const CoinLinearModel& model) {
  const int m = model.num_rows;
  const int n = model.num_columns;
  // Rows joined by the columns (not fixed) they share.
  std::vector<int> parent(m);
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<int> first_row(n, -1);
  // Each unfixed column remembers the first row it appears in, and every later row holding it is
  // merged with that row. The smaller root wins, so a group's root is its lowest row: rows 0 and 2
  // sharing x1 give parent[2] = 0, then rows 2 and 3 sharing x4 give parent[3] = Root(2) = 0.
  for (int i = 0; i < m; ++i) {
    for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
      const int j = model.row_columns[k];
      if (IsFixed(model, j)) continue;
      if (first_row[j] < 0) {
        first_row[j] = i;
      } else {
        const int a = Root(parent, i);
        const int b = Root(parent, first_row[j]);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  // The group of each row (by its root) and whether it holds an integer
  // column that is not fixed.
  std::vector<bool> has_integer(m, false);
  // Fixed columns and columns in no row keep first_row at -1, so they never mark a group as
  // holding an integer.
  for (int j = 0; j < n; ++j) {
    if (first_row[j] >= 0 && model.is_integer[j]) {
      has_integer[Root(parent, first_row[j])] = true;
    }
  }
  std::vector<int> part_of_root(m, -1);
  int parts = 0;
  // Parts are numbered by the lowest row of their group, so part 0 is the integer group that
  // starts first and row order is kept.
  for (int i = 0; i < m; ++i) {
    const int r = Root(parent, i);
    if (has_integer[r] && part_of_root[r] < 0) part_of_root[r] = parts++;
  }
  // With fewer than two integer groups a split gains nothing; an empty result tells the caller to
  // solve the whole model.
  if (parts < 2) return {};
  // Everything without an integer column of its own joins the first part.
  std::vector<int> row_part(m);
  for (int i = 0; i < m; ++i) {
    // Groups without an integer have part_of_root -1, which max turns into 0.
    row_part[i] = std::max(part_of_root[Root(parent, i)], 0);
  }
  std::vector<std::vector<int>> rows(parts);
  for (int i = 0; i < m; ++i) rows[row_part[i]].push_back(i);
  // A column's parts: the part of its rows (a fixed column may be in
  // several; every column is in at least the first).
  std::vector<std::vector<int>> columns(parts);
  std::vector<int> last_part(n, -1);
  for (int j = 0; j < n; ++j) {
    if (!IsFixed(model, j)) {
      // An unfixed column in no row has no group of its own and goes to part 0.
      columns[first_row[j] >= 0 ? row_part[first_row[j]] : 0].push_back(j);
    }
  }
  for (int p = 0; p < parts; ++p) {
    for (const int i : rows[p]) {
      for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
        const int j = model.row_columns[k];
        // last_part stops a fixed column from being added twice when it appears in several rows of
        // the same part.
        if (IsFixed(model, j) && last_part[j] != p) {
          last_part[j] = p;
          columns[p].push_back(j);
        }
      }
    }
  }
  // A fixed column that appears in no row goes to part 0, so every column lands somewhere.
  for (int j = 0; j < n; ++j) {
    if (IsFixed(model, j) && last_part[j] < 0) columns[0].push_back(j);
  }

  std::vector<ModelPart> out(parts);
  std::vector<int> local(n, -1);
  std::vector<bool> objective_taken(n, false);
  for (int p = 0; p < parts; ++p) {
    std::vector<int>& cols = columns[p];
    // Sorted, the local index c follows the whole model's order, and part.columns[c] maps it back.
    std::sort(cols.begin(), cols.end());
    ModelPart& part = out[p];
    CoinLinearModel& sub = part.model;
    part.columns = cols;
    sub.maximize = model.maximize;
    sub.objective_offset = p == 0 ? model.objective_offset : 0.0;
    sub.num_columns = static_cast<int>(cols.size());
    for (int c = 0; c < sub.num_columns; ++c) {
      const int j = cols[c];
      local[j] = c;
      sub.column_lower.push_back(model.column_lower[j]);
      sub.column_upper.push_back(model.column_upper[j]);
      // A fixed column shared by parts keeps its objective term only in the lowest-numbered part
      // and gets 0 elsewhere, so the parts' objectives add up to the whole's.
      sub.objective.push_back(objective_taken[j] ? 0.0 : model.objective[j]);
      objective_taken[j] = true;
      sub.is_integer.push_back(model.is_integer[j]);
      sub.has_integers = sub.has_integers || model.is_integer[j];
    }
    sub.row_starts.assign(1, 0);
    for (const int i : rows[p]) {
      for (int k = model.row_starts[i]; k < model.row_starts[i + 1]; ++k) {
        // Every column of these rows has a local index here: unfixed ones belong to this group,
        // and fixed ones were added above.
        sub.row_columns.push_back(local[model.row_columns[k]]);
        sub.row_values.push_back(model.row_values[k]);
      }
      sub.row_starts.push_back(static_cast<int>(sub.row_columns.size()));
      sub.row_lower.push_back(model.row_lower[i]);
      sub.row_upper.push_back(model.row_upper[i]);
      ++sub.num_rows;
    }
    // Hint entries that are out of range or name a column outside this part are dropped.
    for (const auto& [j, value] : model.hint) {
      if (j >= 0 && j < n && local[j] >= 0) sub.hint.emplace_back(local[j], value);
    }
    // Resetting `local` keeps this part's indices from leaking into the next part's rows and
    // hints.
    for (const int j : cols) local[j] = -1;
  }
  return out;
}

MPSolutionResponse SolveByIndependentParts(const CoinLinearModel& model,
                                           const CoinSolveOptions& options,
                                           const PartSolve& solve) {
  const CoinParameters& params = options.parameters;
  if (params.relative_gap || params.absolute_gap || params.max_nodes ||
      params.max_solutions) {
    return solve(model, options);
  }
  const std::vector<ModelPart> parts = IndependentParts(model);
  if (parts.empty()) return solve(model, options);

  const auto started = std::chrono::steady_clock::now();
  auto remaining = [&] { return WithTimeLeft(options, started); };
  std::vector<double> point(model.num_columns, 0.0);
  bool all_optimal = true;
  bool complete = true;
  double bound = 0.0;
  double sum = 0.0;          // of the parts' objectives
  double sum_of_sizes = 0.0;  // of their magnitudes
  std::string feasible_text;
  MPSolutionResponse unsettled;  // the first part without a point
  for (size_t k = 0; k < parts.size(); ++k) {
    const ModelPart& part = parts[k];
    // Each part gets an even share of what is left, so that one hard part
    // leaves the others time for a point; what a part leaves goes on to
    // the next ones.
    CoinSolveOptions share = remaining();
    // parts.size() - k is at least 1. Example: with 60 s left and 3 parts, the first gets 20 s; if
    // it uses 5 s, the second gets 55 / 2 = 27.5 s.
    share.time_limit_seconds /= static_cast<double>(parts.size() - k);
    MPSolutionResponse found = solve(part.model, share);
    const MPSolverResponseStatus status = found.status();
    if (status == MPSOLVER_INFEASIBLE) {
      MPSolutionResponse out;
      out.set_status(MPSOLVER_INFEASIBLE);
      out.set_status_str(absl::StrCat(
          found.status_str(), " (a part of the model that shares no "
          "variable with the rest, ", part.model.num_columns,
          " variables and ", part.model.num_rows, " constraints, has no "
          "integer point)"));
      return out;
    }
    if (status == MPSOLVER_CANCELLED_BY_USER) {
      MPSolutionResponse out;
      out.set_status(status);
      out.set_status_str(found.status_str());
      return out;
    }
    // A part that ends with no usable point stops the loop, and the whole model is solved instead.
    if ((status != MPSOLVER_OPTIMAL && status != MPSOLVER_FEASIBLE) ||
        found.variable_value_size() != part.model.num_columns) {
      unsettled.set_status(status);
      unsettled.set_status_str(found.status_str());
      complete = false;
      break;
    }
    for (int c = 0; c < part.model.num_columns; ++c) {
      point[part.columns[c]] = found.variable_value(c);
    }
    all_optimal = all_optimal && status == MPSOLVER_OPTIMAL;
    if (status == MPSOLVER_FEASIBLE && feasible_text.empty()) {
      feasible_text = found.status_str();
    }
    bound += found.best_objective_bound();
    sum += found.objective_value();
    sum_of_sizes += std::abs(found.objective_value());
  }
  // A fixed column takes its value, whichever part gave it.
  for (int j = 0; j < model.num_columns; ++j) {
    // Parts may leave a fixed column at different values; its bound overrides them all.
    if (IsFixed(model, j)) point[j] = model.column_lower[j];
  }
  // Example: part objectives 5 and -4.5 give sizes 9.5 > |0.5| + 1, so they cancel. In that case
  // an all-optimal result is not returned as OPTIMAL.
  const bool cancelling = sum_of_sizes > std::abs(sum) + 1.0;
  if (complete && !(all_optimal && cancelling)) {
    // The objective is taken again over the joined point, so the offset and the terms of fixed
    // columns count once.
    double objective = model.objective_offset;
    for (int j = 0; j < model.num_columns; ++j) {
      objective += model.objective[j] * point[j];
    }
    MPSolutionResponse out;
    out.set_status(all_optimal ? MPSOLVER_OPTIMAL : MPSOLVER_FEASIBLE);
    out.set_status_str(all_optimal ? "" : feasible_text);
    out.set_objective_value(objective);
    out.set_best_objective_bound(all_optimal ? objective : bound);
    out.mutable_variable_value()->Add(point.begin(), point.end());
    return out;
  }
  if (!complete && options.time_limit_seconds > 0.0 &&
      std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                    started)
              .count() >= options.time_limit_seconds) {
    // The limit has run out: the whole model would get no time either.  A
    // part's verdict (UNBOUNDED, ...) is no verdict for the whole while
    // other parts are unsettled.
    MPSolutionResponse out;
    out.set_status(MPSOLVER_NOT_SOLVED);
    out.set_status_str(absl::StrCat(
        "The time limit ran out before every part of the model (parts that "
        "share no variable) was solved; a part ended with: ",
        unsettled.status_str()));
    return out;
  }
  // When every part gave a point (only the cancelling case gets here), the parts' joined point
  // becomes the whole model's hint. Otherwise the model's own hint stands.
  CoinLinearModel whole = model;
  if (complete) {
    whole.hint.clear();
    for (int j = 0; j < model.num_columns; ++j) {
      whole.hint.emplace_back(j, point[j]);
    }
  }
  return solve(whole, remaining());
}

}  // namespace velmora::tesk
