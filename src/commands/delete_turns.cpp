/*
 * Hands out exclusive holds on sets of string keys: take blocks on one condition variable until
 * none of its keys is held and then marks them all, give_back unmarks them and wakes every waiter,
 * and Turn pairs the two over its lifetime.
 */
#include "src/commands/delete_turns.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace pel_app_lib {

void DeletionTurns::take(const std::vector<std::string>& keys) {
    std::unique_lock lock(mutex_);
    // Rechecked on each wake; a waiter whose keys are only partly free takes none of them.
    freed_.wait(lock, [&] {
        return std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return held_.contains(k); });
    });
    held_.insert(keys.begin(), keys.end());
}

void DeletionTurns::give_back(const std::vector<std::string>& keys) {
    {
        const std::lock_guard lock(mutex_);
        for (const std::string& k : keys) held_.erase(k);
    }
    freed_.notify_all();
}

Turn::Turn(DeletionTurns& table, std::vector<std::string> keys) : table_(table), keys_(std::move(keys)) {
    table_.take(keys_);
}

Turn::~Turn() { table_.give_back(keys_); }

// Entry keys are a NUL and hexadecimal numbers, or path text.
std::string version_turn_key(const pel_platform::files::FileStat& at_scan) {
    return fmt::format("{}v{}:{}", '\0', at_scan.size, at_scan.filetime);
}

}  // namespace pel_app_lib
