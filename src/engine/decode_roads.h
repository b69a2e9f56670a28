// The scan's two roads into the decoders through worker processes: a photo's analysis with its
// thumbnail, and an image's perceptual hash. A request is a path and the options; an answer the
// values, the thumbnail path or an error text, and the log records the work made. A worker that
// crashes, hangs or runs out of memory costs the one file it was given.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "decode_workers/pool.h"
#include "platform/expected.h"
#include "quillet_core/src/tools/similar_images/hashing.h"
#include "src/engine/analysis.h"

namespace pel_app_lib {

// --- Requests and answers (both sides) ---

std::string analysis_request(const std::filesystem::path& path);
std::string hash_request(const std::filesystem::path& path, const quillet_core::phash::HasherSettings& settings);

// The file a request names; nothing for a request that is not one of ours.
std::optional<std::filesystem::path> request_path(std::string_view request);

// --- The worker's side ---

// From here on the process's log records are kept for the answers instead of written out.
void capture_worker_logs();

// Does what the request asks, in this process, and answers it with the log records made on the
// way. An unreadable request is answered by an error text.
std::string answer_worker_request(std::string_view request, ThumbnailCache& thumbnails);

// --- The program's side ---

struct DecodeWorkerOptions {
    std::filesystem::path executable;  // empty: the worker beside the program
    size_t size = 0;                   // 0: one per data-parallel worker
    std::chrono::milliseconds time_limit{60'000};   // processor time of one request
    uint64_t memory_limit = uint64_t{2} << 30;
    int niceness = pel_decode_workers::PoolOptions{}.niceness;
    std::chrono::milliseconds wall_limit{600'000};  // for a worker that sleeps
    // How long files are decoded in this process after a worker could not be started.
    std::chrono::milliseconds retry_pause{2'000};
};

class DecodeWorkers {
public:
    // Workers that store thumbnails in `thumbnail_folder`; none starts before the first request.
    DecodeWorkers(const DecodeWorkerOptions& options, std::filesystem::path thumbnail_folder);

    const std::filesystem::path& thumbnail_folder() const { return thumbnail_folder_; }

    // analyze_photo in a worker. A worker that died or overran its limit leaves a file that
    // failed to decode (flagged when it is a photo), and an error line naming the file; a raised
    // `cancel` ends the worker and answers "cancelled". When no worker can be started the file
    // is analysed in this process, and so is every file of the retry pause after it; the first
    // such failure gets one error line. A limit that ends a decode is logged as a time-out.
    pel_platform::Expected<AnalyzedPhoto> analyze(const std::filesystem::path& path, ThumbnailCache& thumbnails,
                                                  const std::atomic<bool>* cancel);
    // The same with the warnings held back (analyze_photo_quietly); the crash line is written
    // at once.
    pel_platform::Expected<QuietAnalysis> analyze_quietly(const std::filesystem::path& path, ThumbnailCache& thumbnails,
                                                          const std::atomic<bool>* cancel);

    // hash_file in a worker: a crash gives the loader's crash text; a raised stop flag ends the
    // worker and answers nothing.
    std::optional<pel_platform::Expected<quillet_core::FileHash>> hash(
        const std::filesystem::path& path, const quillet_core::phash::HasherSettings& settings,
        const std::atomic<bool>& stop);

    PhotoAnalyzer analyzer(const std::atomic<bool>& cancel);
    QuietPhotoAnalyzer quiet_analyzer(const std::atomic<bool>& cancel);
    quillet_core::FileHasher hasher();

    pel_decode_workers::WorkerPool& pool() { return pool_; }

private:
    pel_platform::Expected<QuietAnalysis> analyze_quietly(const std::filesystem::path& path,
                                                          ThumbnailCache& thumbnails,
                                                          const std::atomic<bool>* cancel, bool may_renew);
    // True when the call could not reach a worker and should run here instead.
    bool unavailable(const pel_decode_workers::CallError& error);
    // True within the retry pause after a failed start.
    bool in_process_now() const;
    bool thumbnail_folder_gone() const;

    std::filesystem::path thumbnail_folder_;
    pel_decode_workers::WorkerPool pool_;
    std::chrono::milliseconds retry_pause_;
    std::atomic<int64_t> in_process_until_{0};  // steady clock ticks; 0: never failed
    std::atomic<bool> unavailable_told_{false};
};

}  // namespace pel_app_lib
