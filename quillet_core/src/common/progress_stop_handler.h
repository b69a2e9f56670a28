// The progress thread of one stage. The stage only adds to two atomic counters; the thread samples
// them every 20 ms and sends a record at most every 200 ms, the first one at once. A stop ends the
// thread without a further send, so the last record may show less than the stage reached.
#pragma once

#include "platform/channel.h"
#include "quillet_core/src/common/progress_data.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quillet_core {

using ProgressSender = pel_platform::Sender<ProgressRecord>;
using ProgressReceiver = pel_platform::Receiver<ProgressRecord>;

// What the stage and its progress thread share.
struct ProgressShared {
    std::atomic<bool> run{true};
    // Wakes the thread from its pause between samples when the run flag is cleared, so that a
    // stage's end does not wait out the rest of a pause.
    std::mutex wake_mutex;
    std::condition_variable wake;
    std::atomic<bool> faulted{false};
    std::atomic<uint64_t> entries{0};
    std::atomic<uint64_t> bytes{0};

    void stop() {
        {
            std::lock_guard lock(wake_mutex);
            run = false;
        }
        wake.notify_all();
    }
};

// The five settings a stage starts its thread with.
struct ProgressSettings {
    ScanStage stage;
    uint64_t entries_to_check;
    ToolType tool_type;
    CheckingMethod checking_method;
    uint64_t bytes_to_check;
};

class ProgressThreadHandle {
public:
    ProgressThreadHandle(ProgressThreadHandle&&) noexcept = default;
    ProgressThreadHandle& operator=(ProgressThreadHandle&&) = delete;
    ProgressThreadHandle(const ProgressThreadHandle&) = delete;
    // A handle that goes away without a stop is dropped: its thread ends on its own.
    ~ProgressThreadHandle();

    // Safe from any thread, the pool's workers included.
    void add_entries(uint64_t count) const { shared_->entries.fetch_add(count, std::memory_order_relaxed); }
    void add_bytes(uint64_t count) const { shared_->bytes.fetch_add(count, std::memory_order_relaxed); }

    const std::shared_ptr<ProgressShared>& shared() const { return shared_; }

private:
    friend ProgressThreadHandle start_progress_thread(const std::optional<ProgressSender>&, ScanStage,
                                                      uint64_t, ToolType, CheckingMethod, uint64_t);
    friend void stop_progress_thread(ProgressThreadHandle handle);
    friend void drop_progress_thread_handle(ProgressThreadHandle handle);

    ProgressThreadHandle(std::shared_ptr<ProgressShared> shared, std::thread thread)
        : shared_(std::move(shared)), thread_(std::move(thread)) {}
    void release();

    std::shared_ptr<ProgressShared> shared_;
    std::thread thread_;
};

// ToolType::None is a broken invariant and ends the process before any thread exists. Without a
// sender the thread ends at once and nothing is ever sent.
ProgressThreadHandle start_progress_thread(const std::optional<ProgressSender>& progress_sender,
                                           ScanStage stage, uint64_t entries_to_check,
                                           ToolType tool_type, CheckingMethod checking_method,
                                           uint64_t bytes_to_check);

// Clears the run flag and waits for the thread; sends nothing itself.
void stop_progress_thread(ProgressThreadHandle handle);

// Releases a handle of a stage torn down by an internal failure: clears the run flag so that the
// thread ends by itself, and does not wait for it.
void drop_progress_thread_handle(ProgressThreadHandle handle);

// The body of the progress thread.
void progress_loop(ProgressSender sender, std::shared_ptr<ProgressShared> shared,
                   ProgressSettings settings);

}  // namespace quillet_core
