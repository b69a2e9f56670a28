/*
 * Carries photo analysis and perceptual hashing between this process and decode worker processes.
 * A request is one kind byte and the path, plus hasher settings for a hash; the worker answers
 * with a status byte, the results and the log records it captured while answering, and
 * `DecodeWorkers` reads them back in the same order. `DecodeWorkers` sends each request through
 * its process pool and decodes in this process for a pause after a worker cannot start. It logs a
 * timeout or crash and keeps the file without analysis, replays the worker's logs here, and renews
 * the pool once when its thumbnail folder has vanished. A worker must call `capture_worker_logs`
 * before answering, or its answers carry no log records.
 */
#include "src/engine/decode_roads.h"

#include <tbb/task_arena.h>

#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include "decode_workers/protocol.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "src/engine/analysis_values.h"
#include "quillet_core/src/tools/similar_images/image_loader.h"
#include "vh-photo-core/src/decode.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
using pel_decode_workers::Failure;
using pel_decode_workers::Reader;
using pel_decode_workers::Writer;
using pel_platform::unexpected;

constexpr const char* kTarget = "pel_app_lib::engine";
// The loader's own target, under which it logs the crashes it catches.
constexpr const char* kLoaderTarget = "quillet_core::common::image";

// First byte of a request, checked by `request_path` and `answer_worker_request`.
constexpr uint8_t kAnalyze = 'A';
constexpr uint8_t kHash = 'H';
// First byte of an answer; after `kFailed` comes the error text, then the logs.
constexpr uint8_t kFailed = 0;
constexpr uint8_t kDone = 1;

// --- log records carried in answers ---

struct LogRecord {
    // An spdlog level_enum narrowed to a byte; `replay_logs` casts it back.
    uint8_t level = 0;
    std::string target;
    std::string message;
};

// spdlog's base_sink locks `mutex_` around `sink_it_`, so `take` locks that same mutex to read the
// records while pool threads log.
class CapturingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Empties the list, so each answer carries only what was logged since the previous answer.
    std::vector<LogRecord> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(records_, {});
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        records_.push_back({static_cast<uint8_t>(msg.level), std::string(msg.logger_name.begin(), msg.logger_name.end()),
                            std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}

private:
    std::vector<LogRecord> records_;
};

// Null until `capture_worker_logs`; while null, `put_logs` writes a count of 0.
std::shared_ptr<CapturingSink>& captured() {
    static std::shared_ptr<CapturingSink> sink;
    return sink;
}

// Always the last part of an answer: a count, then level, target and message per record, the order
// `replay_logs` reads.
void put_logs(Writer& w) {
    std::vector<LogRecord> records;
    if (captured()) records = captured()->take();
    w.u32(static_cast<uint32_t>(records.size()));
    for (const LogRecord& r : records) w.u8(r.level).text(r.target).text(r.message);
}

// Logs again, in this process, what the worker logged for the request.
void replay_logs(Reader& r) {
    const uint32_t n = r.u32();
    // A read failure ends the replay; a record whose fields failed to read is dropped, not logged
    // half.
    for (uint32_t i = 0; i < n && !r.failed(); ++i) {
        const auto level = static_cast<spdlog::level::level_enum>(r.u8());
        const std::string target = r.text();
        const std::string message = r.text();
        if (r.failed()) return;
        const auto logger = pel_platform::log::get(target);
        // Under the worker's target, filtered by this process's level for that logger.
        if (logger->should_log(level)) logger->log(level, "{}", message);
    }
}

// The stat fields go in the order kind, size, filetime, inode, ctime, device; `analyze_quietly`
// reads them in exactly this order, so both must change together.
std::string answer_analysis(const fs::path& path, ThumbnailCache& thumbnails) {
    Writer w;
    auto facts = examine_photo(path, thumbnails);
    if (!facts) {
        w.u8(kFailed).text(facts.error());
    } else {
        const AnalyzedPhoto& p = facts->photo;
        const pel_platform::files::FileStat& st = p.stat;
        w.u8(kDone).u8(uint8_t(st.kind)).u64(st.size).i64(st.filetime).u64(st.inode).i64(st.ctime_ns).u64(st.device);
        w.boolean(facts->analysed);
        if (facts->analysed) {
            put_analysis_values(w, p.candidate);
            w.text(p.thumbnail_path.native()).text(facts->thumbnail_error).boolean(facts->changed_while_read);
        }
    }
    put_logs(w);
    return w.take();
}

// The kind and path are already read; the settings come in the order `hash_request` writes them,
// and any short read gives the failed answer.
std::string answer_hash(Reader& r, const fs::path& path) {
    quillet_core::phash::HasherSettings settings;
    settings.grid_width = r.u32();
    settings.grid_height = r.u32();
    settings.filter = static_cast<pel_imaging::Filter>(r.u8());
    settings.algorithm = static_cast<quillet_core::phash::Algorithm>(r.u8());
    settings.lsb_first = r.boolean();
    Writer w;
    if (!r.ok()) {
        w.u8(kFailed).text("unreadable request");
    } else if (auto hashed = quillet_core::hash_file(path, settings); !hashed) {
        w.u8(kFailed).text(hashed.error());
    } else {
        // The hash bytes travel as a text field and are copied back into `hash` on the other side.
        w.u8(kDone).text(std::string_view(reinterpret_cast<const char*>(hashed->hash.data()), hashed->hash.size()));
        w.u32(hashed->width).u32(hashed->height);
    }
    put_logs(w);
    return w.take();
}

// A decode ended by a limit was slow, not broken: the file is kept like any undecodable one, and
// the log says what happened.
std::string timed_out_text(const fs::path& path) {
    return fmt::format("decoder timed out on {}", pel_platform::path_text(path));
}

// The crash text the in-process roads give for a decoder fault on this file.
std::string analysis_crash_text(const fs::path& path) {
    // Raw files get their own wording so the message matches what the in-process decoder would
    // log.
    if (vh_photo_core::decode_road(path) == vh_photo_core::DecodeRoad::Raw)
        return fmt::format("raw: decoder panicked on {} — file skipped", pel_platform::path_text(path));
    return fmt::format("decoder crashed on {} — file skipped", pel_platform::path_text(path));
}

}  // namespace

std::string analysis_request(const fs::path& path) { return Writer().u8(kAnalyze).text(path.native()).take(); }

std::string hash_request(const fs::path& path, const quillet_core::phash::HasherSettings& settings) {
    return Writer()
        .u8(kHash)
        .text(path.native())
        .u32(settings.grid_width)
        .u32(settings.grid_height)
        .u8(static_cast<uint8_t>(settings.filter))
        .u8(static_cast<uint8_t>(settings.algorithm))
        .boolean(settings.lsb_first)
        .take();
}

// Only a readable kind byte of either known kind and a readable path give a path.
std::optional<fs::path> request_path(std::string_view request) {
    Reader r(request);
    const uint8_t kind = r.u8();
    std::string path = r.text();
    if (r.failed() || (kind != kAnalyze && kind != kHash)) return std::nullopt;
    return fs::path(std::move(path));
}

// Replaces every sink, so from here on the worker's logs reach the main process only through
// answers.
void capture_worker_logs() {
    captured() = std::make_shared<CapturingSink>();
    pel_platform::log::replace_sinks({captured()});
}

// An unknown kind or unreadable request still gets a failed answer with its logs, so the caller
// can always read a status byte.
std::string answer_worker_request(std::string_view request, ThumbnailCache& thumbnails) {
    Reader r(request);
    const uint8_t kind = r.u8();
    const fs::path path(r.text());
    if (!r.failed() && kind == kAnalyze && r.ok()) return answer_analysis(path, thumbnails);
    if (!r.failed() && kind == kHash) return answer_hash(r, path);
    Writer w;
    w.u8(kFailed).text("unreadable request");
    put_logs(w);
    return w.take();
}

// With no executable, the worker beside the program is used; a size of 0 gives one worker per slot
// of the current TBB arena, for example 8 on an 8-thread arena.
DecodeWorkers::DecodeWorkers(const DecodeWorkerOptions& options, fs::path thumbnail_folder)
    : thumbnail_folder_(std::move(thumbnail_folder)),
      pool_(pel_decode_workers::PoolOptions{
          options.executable.empty() ? pel_decode_workers::worker_beside_program() : options.executable,
          {"--thumbnails", thumbnail_folder_.native()},
          options.size ? options.size : static_cast<size_t>(tbb::this_task_arena::max_concurrency()),
          options.time_limit,
          options.memory_limit,
          options.niceness,
          options.wall_limit}),
      retry_pause_(options.retry_pause) {}

// The deadline is a steady_clock count; 0 means no start has failed yet.
bool DecodeWorkers::in_process_now() const {
    const int64_t until = in_process_until_.load(std::memory_order_relaxed);
    return until != 0 && std::chrono::steady_clock::now().time_since_epoch().count() < until;
}

// Only `CannotStart` switches to in-process decoding; the error is logged once for the object's
// life, though every failure moves the deadline forward.
bool DecodeWorkers::unavailable(const pel_decode_workers::CallError& error) {
    if (error.failure != Failure::CannotStart) return false;
    // A start can fail for a moment (out of descriptors or processes): the files of the pause
    // are decoded here, and the workers are tried again after it.
    const auto until = std::chrono::steady_clock::now() + retry_pause_;
    in_process_until_.store(until.time_since_epoch().count(), std::memory_order_relaxed);
    if (!unavailable_told_.exchange(true))
        PEL_LOG_ERROR(kTarget, "decode workers unavailable: {} — decoding in this process until they start",
                      error.text);
    return true;
}

bool DecodeWorkers::thumbnail_folder_gone() const {
    std::error_code ec;
    return !fs::is_directory(thumbnail_folder_, ec);
}

pel_platform::Expected<QuietAnalysis> DecodeWorkers::analyze_quietly(const fs::path& path, ThumbnailCache& thumbnails,
                                                                     const std::atomic<bool>* cancel) {
    return analyze_quietly(path, thumbnails, cancel, true);
}

pel_platform::Expected<QuietAnalysis> DecodeWorkers::analyze_quietly(const fs::path& path, ThumbnailCache& thumbnails,
                                                                     const std::atomic<bool>* cancel, bool may_renew) {
    // While no worker can be started, the files are decoded here without trying again for each;
    // a file whose name picks no decoder is never opened by the analysis, so it needs no worker.
    if (in_process_now() || vh_photo_core::names_no_decoder(path)) return analyze_photo_quietly(path, thumbnails);
    auto answer = pool_.call(analysis_request(path), cancel);
    if (!answer) {
        const pel_decode_workers::CallError& error = answer.error();
        if (unavailable(error)) return analyze_photo_quietly(path, thumbnails);
        // Cancellation gives the text "cancelled", the value the blurry job answers with.
        if (error.failure == Failure::Cancelled) return unexpected(std::string("cancelled"));
        // A timeout or crash is not an error of the call: the file is returned with its stat facts
        // and `analysed` left false.
        PEL_LOG_ERROR(kTarget, "{} ({})",
                      error.failure == Failure::TimedOut ? timed_out_text(path) : analysis_crash_text(path),
                      error.text);
        // The file's facts as analyze_photo would have read them, and no analysis.
        auto stat = pel_platform::files::stat_path(path, /*follow_links=*/true);
        // If even the stat fails, that failure is the result.
        if (!stat) return unexpected(std::move(stat).error());
        PhotoFacts facts;
        facts.photo.photo_path = path;
        take_file_facts(facts.photo, *stat);
        return settle_photo(std::move(facts));
    }
    Reader r(*answer);
    const uint8_t status = r.u8();
    // The worker's own failure, with its text, after the worker's logs are replayed.
    if (status == kFailed) {
        std::string error = r.text();
        replay_logs(r);
        return unexpected(std::move(error));
    }
    PhotoFacts facts;
    facts.photo.photo_path = path;
    pel_platform::files::FileStat st;
    st.kind = static_cast<pel_platform::files::EntryKind>(r.u8());
    st.size = r.u64();
    st.filetime = r.i64();
    st.inode = r.u64();
    st.ctime_ns = r.i64();
    st.device = r.u64();
    // This process's view of the volume: the worker's sandbox may keep it from the mount table.
    st.stable_inode = pel_platform::files::device_keeps_inode_numbers(st.device);
    take_file_facts(facts.photo, st);
    facts.analysed = r.boolean();
    if (facts.analysed) {
        get_analysis_values(r, facts.photo.candidate);
        facts.photo.thumbnail_path = fs::path(r.text());
        facts.thumbnail_error = r.text();
        facts.changed_while_read = r.boolean();
        // A worker writes below the folder it opened at its start; once that folder is removed,
        // fresh workers make it again and the photo is asked for once more.
        if (may_renew && !facts.thumbnail_error.empty() && !r.failed() && thumbnail_folder_gone()) {
            pool_.renew();
            return analyze_quietly(path, thumbnails, cancel, false);
        }
    }
    replay_logs(r);
    // Reads are checked once at the end; any short or malformed answer becomes this one error,
    // even when earlier fields looked valid.
    if (!r.ok()) return unexpected(std::string("unreadable answer from a decode worker"));
    return settle_photo(std::move(facts));
}

pel_platform::Expected<AnalyzedPhoto> DecodeWorkers::analyze(const fs::path& path, ThumbnailCache& thumbnails,
                                                             const std::atomic<bool>* cancel) {
    auto analysed = analyze_quietly(path, thumbnails, cancel);
    if (!analysed) return unexpected(std::move(analysed).error());
    // The only difference from `analyze_quietly`: warnings are logged here, against `thumbnails`.
    log_analysis_warnings(*analysed, thumbnails);
    return std::move(analysed->photo);
}

// Nullopt means the stop flag ended the call; otherwise a hash or an error text.
std::optional<pel_platform::Expected<quillet_core::FileHash>> DecodeWorkers::hash(
    const fs::path& path, const quillet_core::phash::HasherSettings& settings, const std::atomic<bool>& stop) {
    if (in_process_now()) return quillet_core::hash_file(path, settings);
    auto answer = pool_.call(hash_request(path, settings), &stop);
    if (!answer) {
        const pel_decode_workers::CallError& error = answer.error();
        if (unavailable(error)) return quillet_core::hash_file(path, settings);
        if (error.failure == Failure::Cancelled) return std::nullopt;
        std::string text =
            error.failure == Failure::TimedOut ? timed_out_text(path) : quillet_core::decoder_crash_text(path);
        // Logged under the loader's target, as the in-process hasher logs its crashes.
        PEL_LOG_ERROR(kLoaderTarget, "{} ({})", text, error.text);
        return pel_platform::Expected<quillet_core::FileHash>(unexpected(std::move(text)));
    }
    Reader r(*answer);
    if (r.u8() == kFailed) {
        std::string error = r.text();
        replay_logs(r);
        return pel_platform::Expected<quillet_core::FileHash>(unexpected(std::move(error)));
    }
    quillet_core::FileHash hashed;
    const std::string bytes = r.text();
    hashed.hash.assign(bytes.begin(), bytes.end());
    hashed.width = r.u32();
    hashed.height = r.u32();
    replay_logs(r);
    // As in `analyze_quietly`, one check after all reads turns a malformed answer into an error.
    if (!r.ok())
        return pel_platform::Expected<quillet_core::FileHash>(
            unexpected(std::string("unreadable answer from a decode worker")));
    return pel_platform::Expected<quillet_core::FileHash>(std::move(hashed));
}

// Holds `this` and `cancel` by reference: both must outlive every use of the returned analyzer.
PhotoAnalyzer DecodeWorkers::analyzer(const std::atomic<bool>& cancel) {
    return [this, &cancel](const fs::path& path, ThumbnailCache& thumbnails) { return analyze(path, thumbnails, &cancel); };
}

QuietPhotoAnalyzer DecodeWorkers::quiet_analyzer(const std::atomic<bool>& cancel) {
    return [this, &cancel](const fs::path& path, ThumbnailCache& thumbnails) {
        return analyze_quietly(path, thumbnails, &cancel);
    };
}

quillet_core::FileHasher DecodeWorkers::hasher() {
    return [this](const fs::path& path, const quillet_core::phash::HasherSettings& settings,
                  const std::atomic<bool>& stop) { return hash(path, settings, stop); };
}

}  // namespace pel_app_lib
