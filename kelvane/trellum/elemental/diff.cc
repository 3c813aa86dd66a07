/*
 * Keeps diffs under integer ids in a live list that readers walk. Add and Delete only queue
 * changes under mutex_ and raise dirty_. The next LiveDiffs call folds the queued changes in one
 * step, while Find already sees queued additions and hides queued deletions.
 */
#include "kelvane/trellum/elemental/diff.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"

namespace velmora::trellum {

int64_t DiffRegistry::Add(std::unique_ptr<ElementalDiff> diff) {
  absl::MutexLock lock(&mutex_);
  // The counter only increments, so no id is handed out twice.
  const int64_t id = next_diff_id_++;
  pending_additions_.emplace_back(id, std::move(diff));
  dirty_.store(true, std::memory_order_release);
  return id;
}

ElementalDiff* DiffRegistry::Find(int64_t id) const {
  absl::MutexLock lock(&mutex_);
  if (pending_removals_.contains(id)) return nullptr;
  for (const auto* list : {&live_, &pending_additions_}) {
    for (const Entry& entry : *list) {
      if (entry.first == id) return entry.second.get();
    }
  }
  return nullptr;
}

bool DiffRegistry::Delete(int64_t id) {
  // Declared before the lock, so it is destroyed after the lock releases mutex_, and the diff's
  // destructor runs unlocked.
  std::unique_ptr<ElementalDiff> dropped;  // Destroyed after the unlock.
  absl::MutexLock lock(&mutex_);
  auto pending =
      std::find_if(pending_additions_.begin(), pending_additions_.end(),
                   [id](const Entry& e) { return e.first == id; });
  if (pending != pending_additions_.end()) {
    dropped = std::move(pending->second);
    pending_additions_.erase(pending);
    return true;
  }
  // A second Delete of an id that is already queued returns false.
  if (pending_removals_.contains(id)) return false;
  const bool live = std::any_of(live_.begin(), live_.end(),
                                [id](const Entry& e) { return e.first == id; });
  if (!live) return false;
  pending_removals_.insert(id);
  dirty_.store(true, std::memory_order_release);
  return true;
}

absl::Span<const DiffRegistry::Entry> DiffRegistry::LiveDiffs() {
  // This acquire load pairs with the release stores in Add and Delete, and it skips the mutex when
  // nothing is queued.
  if (dirty_.load(std::memory_order_acquire)) {
    absl::MutexLock lock(&mutex_);
    FoldPending();
  }
  return live_;
}

// Runs with mutex_ held. Removals go first, so remove_if scans only the entries that were live
// before.
void DiffRegistry::FoldPending() {
  if (!pending_removals_.empty()) {
    live_.erase(std::remove_if(live_.begin(), live_.end(),
                               [this](const Entry& e) {
                                 return pending_removals_.contains(e.first);
                               }),
                live_.end());
    pending_removals_.clear();
  }
  for (Entry& entry : pending_additions_) live_.push_back(std::move(entry));
  pending_additions_.clear();
  dirty_.exchange(false);
}

}  // namespace velmora::trellum
