#include "src/commands/delete_turns.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

namespace pel_app_lib {
namespace {

class DeletionTurns {
public:
    void take(const std::vector<std::string>& keys) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] {
            return std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return held_.contains(k); });
        });
        held_.insert(keys.begin(), keys.end());
    }
    void give_back(const std::vector<std::string>& keys) {
        {
            const std::lock_guard lock(mutex_);
            for (const std::string& k : keys) held_.erase(k);
        }
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::unordered_set<std::string> held_;
};

DeletionTurns& deletion_turns() {
    static DeletionTurns turns;
    return turns;
}

}  // namespace

Turn::Turn(std::vector<std::string> keys) : keys_(std::move(keys)) { deletion_turns().take(keys_); }

Turn::~Turn() { deletion_turns().give_back(keys_); }

// Entry keys are a NUL and hexadecimal numbers, or path text.
std::string version_turn_key(const pel_platform::files::FileStat& at_scan) {
    return fmt::format("{}v{}:{}", '\0', at_scan.size, at_scan.filetime);
}

}  // namespace pel_app_lib
