#ifndef KELVANE_HARROWIN_HARROWIN_IO_H_
#define KELVANE_HARROWIN_HARROWIN_IO_H_

// Readers and writers of set-covering models and solutions.
//
// - OR-Library set-cover files: "rows columns", the cost of every column,
//   then for every row the number of columns covering it and those columns
//   (1-based).  Rows are elements, columns subsets.
// - OR-Library rail files: "rows columns", then for every column its cost,
//   the number of rows it covers and those rows (1-based).
//   In both, the model has as many elements as the file declares rows: a
//   row that no column covers is an element nothing covers.
// - FIMI data files: one subset per line, listing its elements (0-based),
//   every subset of cost 1.
// - Model and solution messages (HarrowinProto, HarrowinSolutionResponse),
//   in the binary wire format when `binary` is true, else in the protobuf
//   text format.
// Every model reader sorts the elements of each subset and drops repeats.
// - Solution text files: "num_subsets num_selected", then the selected
//   subsets (0-based, ascending).
//
// Readers check every count and index and fail with INVALID_ARGUMENT on a
// malformed file; a count is bounded by what the file can hold before
// anything is allocated.  A file of more than kMaxHarrowinFileBytes is
// refused the same way before it is read, naming the file and its size.

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "kelvane/harrowin/harrowin_model.h"
#include "kelvane/harrowin/strong_vector.h"

namespace velmora {

// The largest file that the readers take: 1 GiB.
inline constexpr int64_t kMaxHarrowinFileBytes = int64_t{1} << 30;

absl::StatusOr<HarrowinModel> ReadOrlibScp(absl::string_view path);
absl::StatusOr<HarrowinModel> ReadOrlibRail(absl::string_view path);
absl::StatusOr<HarrowinModel> ReadFimiDat(absl::string_view path);
absl::StatusOr<HarrowinModel> ReadHarrowinProto(absl::string_view path,
                                                bool binary);

absl::Status WriteOrlibScp(const HarrowinModel& model, absl::string_view path);
absl::Status WriteOrlibRail(const HarrowinModel& model,
                            absl::string_view path);
absl::Status WriteHarrowinProto(const HarrowinModel& model,
                                absl::string_view path, bool binary);

absl::Status WriteHarrowinSolutionText(const HarrowinModel& model,
                                       const SubsetBoolVector& solution,
                                       absl::string_view path);
absl::Status WriteHarrowinSolutionProto(const HarrowinModel& model,
                                        const SubsetBoolVector& solution,
                                        absl::string_view path, bool binary);
absl::StatusOr<SubsetBoolVector> ReadHarrowinSolutionText(
    absl::string_view path);
absl::StatusOr<SubsetBoolVector> ReadHarrowinSolutionProto(
    absl::string_view path, bool binary);

}  // namespace velmora

#endif  // KELVANE_HARROWIN_HARROWIN_IO_H_
