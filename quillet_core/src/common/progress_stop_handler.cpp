/*
 * Runs one stage's progress thread. The thread builds a checked record from the shared counters
 * and the fixed settings, sends it once more than 200 ms have passed, then waits up to 20 ms or
 * until the run flag clears. stop_progress_thread clears the flag, joins, and ends the process if
 * the thread faulted. Dropping or destroying a handle clears the flag and detaches.
 */
#include "quillet_core/src/common/progress_stop_handler.h"

#include "platform/fatal.h"
#include "platform/log.h"

#include <chrono>

namespace quillet_core {
namespace {

constexpr std::string_view target = "quillet_core::common::progress_stop_handler";
constexpr auto sample_interval = std::chrono::milliseconds(20);
constexpr auto send_interval = std::chrono::milliseconds(200);

ProgressRecord build_record(const ProgressShared& shared, const ProgressSettings& s) {
    ProgressRecord r;
    r.entries_checked = shared.entries.load();
    r.entries_to_check = s.entries_to_check;
    r.bytes_checked = shared.bytes.load();
    r.bytes_to_check = s.bytes_to_check;
    r.current_stage_idx = stage_index(s.stage);
    r.max_stage_idx = max_stage_index(s.tool_type, s.checking_method);
    r.stage = s.stage;
    r.tool_type = s.tool_type;
    r.checking_method = s.checking_method;
    return r;
}

// True when sent. A closed receiver is a broken invariant while the stage runs; once the stage
// has let go of the thread (stopped or dropped) nobody is left to tell, and the thread just ends.
bool send_record(const ProgressSender& sender, const ProgressShared& shared, const ProgressRecord& r) {
    check_progress_record(r);
    if (sender.send(r)) return true;
    if (shared.run.load()) pel_platform::fatal("Cannot send progress data", target);
    return false;
}

}  // namespace

void progress_loop(ProgressSender sender, std::shared_ptr<ProgressShared> shared,
                   ProgressSettings settings) {
    using clock = std::chrono::steady_clock;
    // Far enough back that the first pass sends at once.
    auto last_send = clock::now() - std::chrono::seconds(10);
    while (true) {
        // The test is strictly greater, so a record goes out only after more than 200 ms have
        // passed since the last send.
        if (std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - last_send) > send_interval) {
            if (!send_record(sender, *shared, build_record(*shared, settings))) return;
            last_send = clock::now();
        }
        // No send of its own at the end: the receiver may not see the stage's last additions.
        if (!shared->run.load()) return;
        std::unique_lock lock(shared->wake_mutex);
        // stop() clears the flag while holding wake_mutex, so the flag cannot change between the
        // predicate check and the wait. A stop therefore ends the pause at once instead of after
        // 20 ms.
        shared->wake.wait_for(lock, sample_interval, [&] { return !shared->run.load(); });
    }
}

ProgressThreadHandle start_progress_thread(const std::optional<ProgressSender>& progress_sender,
                                           ScanStage stage, uint64_t entries_to_check,
                                           ToolType tool_type, CheckingMethod checking_method,
                                           uint64_t bytes_to_check) {
    if (tool_type == ToolType::None) {
        pel_platform::fatal("Cannot send progress data for ToolType::None", target);
    }
    auto shared = std::make_shared<ProgressShared>();
    std::thread thread;
    if (progress_sender) {
        const ProgressSettings settings{stage, entries_to_check, tool_type, checking_method, bytes_to_check};
        // The lambda holds its own copies of the sender and the shared pointer, so the shared
        // state lives as long as the thread, even after the handle is gone. mutable lets the
        // sender be moved into the loop.
        thread = std::thread([sender = *progress_sender, shared, settings]() mutable {
            try {
                progress_loop(std::move(sender), shared, settings);
            } catch (const std::exception& e) {
                PEL_LOG_ERROR(target, "progress thread failed: {}", e.what());
                // Marks the failure for stop_progress_thread, which then ends the process; a
                // dropped handle never looks at this flag.
                shared->faulted = true;
            } catch (...) {
                shared->faulted = true;
            }
        });
    } else {
        // An empty thread keeps the handle joinable, so stop and release work the same way with or
        // without a sender.
        thread = std::thread([] {});
    }
    return ProgressThreadHandle(std::move(shared), std::move(thread));
}

void stop_progress_thread(ProgressThreadHandle handle) {
    // This must come before the join, because the loop returns only once the flag is clear or a
    // send fails.
    handle.shared_->stop();
    try {
        handle.thread_.join();
    } catch (...) {
        handle.shared_->faulted = true;
    }
    if (handle.shared_->faulted) {
        pel_platform::fatal(
            "Cannot join progress thread - quite fatal error, but I hope, that it will never happen :)",
            target);
    }
}

void drop_progress_thread_handle(ProgressThreadHandle handle) { handle.release(); }

void ProgressThreadHandle::release() {
    // A thread that was already joined or detached, or a moved-from handle whose shared pointer is
    // empty, leaves nothing to release.
    if (!thread_.joinable()) return;
    shared_->stop();
    thread_.detach();
}

ProgressThreadHandle::~ProgressThreadHandle() { release(); }

}  // namespace quillet_core
