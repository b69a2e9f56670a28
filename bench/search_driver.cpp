// Similar-image search driver: runs the whole search (walk, hashing with the cache, comparison)
// over a folder with an empty and then a warm cache, next to decoding the same files alone, and
// prints the time of each stage, the counts and the groups found.
//
//   search_driver --folder DIR [--generate N] [--threads N] [--hash-size 8|16|32|64]
//                 [--similarity N] [--phases decode,cold,warm] [--cache-dir DIR] [--groups N]
//
// --generate writes the synthetic photo set of test_support/corpus.h into DIR first (kept between runs).
// --cache-dir holds the core's cache and configuration folders (default: a new temporary folder);
// the cold run removes the cache file first. --groups limits the groups printed (default all).
// Stage times come from the search's own timed steps, read from its log records.
// Peak memory is that of the whole process; run one phase per process to measure one phase.
#include <sys/resource.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "quillet_core/src/common/cache/cache_files.h"
#include "quillet_core/src/common/config_cache_path.h"
#include "quillet_core/src/tools/similar_images/hashing.h"
#include "quillet_core/src/tools/similar_images/mod.h"
#include "test_support/corpus.h"

namespace fs = std::filesystem;
using namespace quillet_core;
using Clock = std::chrono::steady_clock;

namespace {

// The defaults are: all hardware threads, hash size 8, similarity 3, every phase, and every group
// printed (SIZE_MAX). `hardware_concurrency` can return 0, which `parse` rejects.
struct Options {
    fs::path folder;
    uint32_t generate = 0;
    unsigned threads = std::thread::hardware_concurrency();
    uint8_t hash_size = 8;
    uint32_t similarity = 3;
    std::vector<std::string> phases = {"decode", "cold", "warm"};
    fs::path cache_dir;
    size_t groups_to_print = SIZE_MAX;
};

// Prints the reason with the synopsis and exits with status 2.
[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "%s\nusage: search_driver --folder DIR [--generate N] [--threads N] [--hash-size S]\n"
                 "                     [--similarity N] [--phases decode,cold,warm] [--cache-dir DIR]\n"
                 "                     [--groups N]\n",
                 why);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value for " + arg).c_str());
            return argv[++i];
        };
        // Accepts a value only when `stoul` consumes all of it. "12" passes, while "12x", an empty
        // value or one out of range all end in `usage`. The exceptions of `stoul` are caught so
        // that they reach the same message.
        auto number = [&]() -> unsigned long {
            const std::string v = value();
            try {
                size_t end = 0;
                const unsigned long n = std::stoul(v, &end);
                if (end == v.size()) return n;
            } catch (const std::exception&) {
            }
            usage(("not a number for " + arg + ": " + v).c_str());
        };
        if (arg == "--folder") o.folder = value();
        else if (arg == "--generate") o.generate = uint32_t(number());
        else if (arg == "--threads") o.threads = unsigned(number());
        else if (arg == "--hash-size") o.hash_size = uint8_t(number());
        else if (arg == "--similarity") o.similarity = uint32_t(number());
        else if (arg == "--cache-dir") o.cache_dir = value();
        else if (arg == "--groups") o.groups_to_print = number();
        else if (arg == "--phases") {
            // --phases replaces the default list. The names are split on commas, and a name that
            // matches no phase runs nothing.
            o.phases.clear();
            std::stringstream list(value());
            for (std::string p; std::getline(list, p, ',');) o.phases.push_back(p);
        } else usage(("unknown argument " + arg).c_str());
    }
    if (o.folder.empty()) usage("--folder is required");
    if (o.threads == 0) usage("--threads must be at least 1");
    if (o.hash_size != 8 && o.hash_size != 16 && o.hash_size != 32 && o.hash_size != 64)
        usage("--hash-size must be 8, 16, 32 or 64");
    return o;
}

// Matches a phase by its exact name.
bool wanted(const Options& o, const std::string& phase) {
    return std::find(o.phases.begin(), o.phases.end(), phase) != o.phases.end();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, `ru_maxrss` is in kilobytes, so dividing by 1024 gives MiB.
    return usage.ru_maxrss / 1024;
}

// The core's timed steps log their name when they start and "<name>: Done in ..." when they end;
// this sink times each pair by its own clock. Warnings and errors go on to standard error.
class StepSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // One timed step: its name, the time its start message arrived and the time its "Done" message
    // arrived.
    struct Step {
        std::string name;
        Clock::time_point start, end;
    };

    // Returns the finished steps and empties the list. It also drops steps still open, so that a
    // start logged before the call never pairs with an end logged after it.
    std::vector<Step> take() {
        std::lock_guard lock(mutex_);
        open_.clear();
        return std::exchange(done_, {});
    }

protected:
    // `base_sink` holds `mutex_` while calling this, which is the lock `take` also uses.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const auto now = Clock::now();
        const std::string_view text(msg.payload.data(), msg.payload.size());
        if (msg.level >= spdlog::level::warn) std::fprintf(stderr, "  log: %.*s\n", int(text.size()), text.data());
        static constexpr std::string_view kDone = ": Done in ";
        // The name is the text before ": Done in ". The search runs from the newest open step, so
        // a repeated or nested name closes its latest start first. `std::next(it).base()` is the
        // forward iterator to the element `it` refers to.
        if (const size_t at = text.find(kDone); at != std::string_view::npos) {
            const std::string_view name = text.substr(0, at);
            for (auto it = open_.rbegin(); it != open_.rend(); ++it)
                if (it->name == name) {
                    done_.push_back(Step{it->name, it->start, now});
                    open_.erase(std::next(it).base());
                    break;
                }
        } else if (msg.level == spdlog::level::debug || text == "find_similar_images") {
            open_.push_back(Step{std::string(text), now, now});
        }
    }
    void flush_() override {}

private:
    std::vector<Step> open_, done_;
};

struct SearchRun {
    double seconds = 0;
    std::vector<StepSink::Step> steps;
    uint64_t candidates = 0, groups = 0, duplicates = 0;
    size_t warnings = 0, errors = 0;
    bool stopped = false;
    std::vector<std::vector<ImagesEntry>> found;
};

// `stop` is never set, so the search always runs to its end. The call to `take` before the start
// discards steps logged since the last run, such as those of the decode phase.
SearchRun run_search(const Options& o, StepSink& sink) {
    SimilarImageSearch search(SimilarImageParams(o.similarity, o.hash_size, HashAlgorithm::Gradient,
                                                 ResizeFilter::Lanczos3, false));
    set_included_paths(search, {o.folder});
    std::atomic<bool> stop{false};
    sink.take();
    const auto start = Clock::now();
    find_similar_images(search, stop, std::nullopt);
    SearchRun run;
    run.seconds = seconds_since(start);
    run.steps = sink.take();
    // Steps are finished in the order they end, so a nested step comes before the one around it.
    // Sorting by start puts each outer step first.
    std::sort(run.steps.begin(), run.steps.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    run.candidates = search.candidate_count;
    run.groups = search.group_count;
    run.duplicates = search.duplicate_count;
    run.warnings = search.tool_messages.warnings.size();
    run.errors = search.tool_messages.errors.size();
    run.stopped = search.search_stopped;
    if (search.tool_messages.critical) std::printf("  critical: %s\n", search.tool_messages.critical->c_str());
    for (const std::string& e : search.tool_messages.errors) std::printf("  error: %s\n", e.c_str());
    for (const std::string& w : search.tool_messages.warnings) std::printf("  warning: %s\n", w.c_str());
    // The groups are moved out of the search, which is discarded on return.
    run.found = std::move(search.groups);
    return run;
}

// Adds up every step with that name, so a step that runs several times counts in full.
double step_seconds(const SearchRun& run, std::string_view name) {
    double total = 0;
    for (const auto& s : run.steps)
        if (s.name == name) total += std::chrono::duration<double>(s.end - s.start).count();
    return total;
}

void report_run(const char* name, const SearchRun& run, unsigned threads) {
    const double collecting = step_seconds(run, "check_for_similar_images");
    const double hashing = step_seconds(run, "hash_images");
    const double comparing = step_seconds(run, "find_similar_hashes");
    // This is the candidate count over the wall time of the whole search, not over the hashing
    // step alone.
    const double rate = double(run.candidates) / run.seconds;
    std::printf("%s: %.3f s in all (collecting %.3f s, hashing %.3f s, comparing %.3f s, the rest %.3f s)\n", name,
                run.seconds, collecting, hashing, comparing, run.seconds - collecting - hashing - comparing);
    std::printf("  %llu images, %.1f images/s, %.1f images/s per core; %llu groups, %llu duplicates; "
                "%zu warnings, %zu errors%s; peak RSS %ld MiB\n",
                (unsigned long long)run.candidates, rate, rate / threads, (unsigned long long)run.groups,
                (unsigned long long)run.duplicates, run.warnings, run.errors, run.stopped ? ", STOPPED" : "",
                peak_rss_mib());
    // Every timed step, indented by how many others enclose it.
    for (const auto& s : run.steps) {
        // `depth` is the number of other steps whose time span contains this one. For example, a
        // step from 2 to 5 ms inside one from 0 to 10 ms gets depth 1: it is indented 2 spaces,
        // and its name field shrinks by 2 so the milliseconds column stays at the same place.
        int depth = 0;
        for (const auto& outer : run.steps)
            if (&outer != &s && outer.start <= s.start && s.end <= outer.end) ++depth;
        std::printf("  %*s%-*s %10.3f ms\n", 2 * depth, "", 52 - 2 * depth, s.name.c_str(),
                    std::chrono::duration<double, std::milli>(s.end - s.start).count());
    }
}

void print_groups(const SearchRun& run, size_t most) {
    std::printf("%zu groups\n", run.found.size());
    // Groups are numbered from 1. Those beyond `most` are only counted on the line after the loop.
    for (size_t g = 0; g < std::min(most, run.found.size()); ++g) {
        std::printf("  group %zu:\n", g + 1);
        for (const ImagesEntry& e : run.found[g])
            std::printf("    %3u  %s\n", e.difference, pel_platform::path_text(e.path).c_str());
    }
    if (most < run.found.size()) std::printf("  (%zu more groups)\n", run.found.size() - most);
}

// Groups as sets of (path, difference), for comparing two runs.
std::vector<std::vector<std::pair<std::string, uint32_t>>> group_digest(const SearchRun& run) {
    // The entries of each group are sorted, then the groups themselves, so two runs that find the
    // same groups in another order compare equal.
    std::vector<std::vector<std::pair<std::string, uint32_t>>> out;
    for (const auto& group : run.found) {
        auto& g = out.emplace_back();
        for (const ImagesEntry& e : group) g.emplace_back(pel_platform::path_text(e.path), e.difference);
        std::sort(g.begin(), g.end());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The files the decode phase reads: what the walk would keep of this corpus. Links to folders are
// not entered; an entry or folder that cannot be read (a symbolic link loop, a vanished file, a
// folder without permission) is reported and skipped.
std::vector<fs::path> photo_files(const fs::path& folder, uint64_t& bytes) {
    std::vector<fs::path> out;
    bytes = 0;
    auto skip = [](const fs::path& path, const std::error_code& ec) {
        std::fprintf(stderr, "  skipped %s: %s\n", pel_platform::path_text(path).c_str(), ec.message().c_str());
    };
    // The walk is depth-first over an explicit stack of folders, so deep trees need no recursion.
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) {
            skip(dir, ec);
            continue;
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path& path = it->path();
            std::error_code kind_ec;
            // `symlink_status` does not follow links, so a link to a folder is not a directory
            // here and is never entered.
            const fs::file_status own = it->symlink_status(kind_ec);
            if (!kind_ec && fs::is_directory(own)) {
                pending.push_back(path);
                continue;
            }
            // A link to a photo counts as the photo.
            const fs::file_status target = kind_ec ? own : it->status(kind_ec);
            if (kind_ec == std::errc::no_such_file_or_directory) continue;  // a dangling link
            if (kind_ec) {
                skip(path, kind_ec);
                continue;
            }
            if (!fs::is_regular_file(target)) continue;
            const std::string ext = path.extension().string();
            // The extension test is case-sensitive: ".JPEG" and ".PNG" are left out, while ".JPG"
            // is kept.
            if (ext != ".jpg" && ext != ".jpeg" && ext != ".JPG" && ext != ".png") continue;
            // `file_size` follows links, so a link to a photo adds its target's size to `bytes`.
            const uintmax_t size = it->file_size(kind_ec);
            if (kind_ec) {
                skip(path, kind_ec);
                continue;
            }
            bytes += size;
            out.push_back(path);
        }
        // An error from `increment` ends the loop over this folder and is reported once for the
        // folder.
        if (ec) skip(dir, ec);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    // Limits TBB to the requested number of threads for the rest of `main`, covering both the
    // decode phase and the searches.
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, o.threads);

    if (o.generate) {
        const auto start = Clock::now();
        auto written = pel_test::write_corpus(o.folder, o.generate);
        if (!written) {
            std::fprintf(stderr, "corpus: %s\n", written.error().c_str());
            return 1;
        }
        std::printf("corpus: %u photos in %s (%.1f s)\n", o.generate, o.folder.c_str(), seconds_since(start));
    }

    fs::path cache_dir = o.cache_dir;
    if (cache_dir.empty()) {
        // `mkdtemp` creates the folder and writes its name over the X's in `pattern`.
        char pattern[] = "/tmp/pel_search_driver_XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        cache_dir = pattern;
    }
    ::setenv("QUILLET_CACHE_PATH", (cache_dir / "cache").c_str(), 1);
    ::setenv("QUILLET_CONFIG_PATH", (cache_dir / "config").c_str(), 1);
    set_config_cache_path("Pelisto");

    // The sink replaces the log's sinks, and the level is set to debug because the sink takes
    // debug messages as step starts.
    auto sink = std::make_shared<StepSink>();
    pel_platform::log::replace_sinks({sink});
    pel_platform::log::set_level(spdlog::level::debug);

    uint64_t bytes = 0;
    const std::vector<fs::path> photos = photo_files(o.folder, bytes);
    std::printf("%zu photos, %.1f MiB, %u threads (%u cores on this machine), hash size %u, similarity %u, "
                "cache in %s\n",
                photos.size(), double(bytes) / (1 << 20), o.threads, std::thread::hardware_concurrency(),
                unsigned(o.hash_size), o.similarity, cache_dir.c_str());
    // Without photos, the program exits with status 1 before running any phase.
    if (photos.empty()) return 1;

    if (wanted(o, "decode")) {
        std::atomic<size_t> failures{0};
        std::atomic<uint64_t> pixels{0};
        const auto start = Clock::now();
        // A grain of 1 lets TBB split the range down to single photos, so each photo can go to a
        // different task.
        tbb::parallel_for(tbb::blocked_range<size_t>(0, photos.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t i = r.begin(); i != r.end(); ++i) {
                auto image = pel_imaging::decode_file_by_signature(photos[i]);
                // Pixels are summed as 64-bit values, since the product of width and height of
                // many photos can exceed 32 bits.
                if (!image) ++failures;
                else pixels += uint64_t(image->width) * image->height;
            }
        });
        const double s = seconds_since(start);
        const double rate = double(photos.size()) / s;
        std::printf("decode alone: %zu photos in %.3f s: %.1f photos/s, %.1f photos/s per core, %.1f Mpx/s, "
                    "%zu failures, peak RSS %ld MiB\n",
                    photos.size(), s, rate, rate / o.threads, double(pixels) / s / 1e6, failures.load(),
                    peak_rss_mib());
    }

    std::optional<SearchRun> last;
    if (wanted(o, "cold")) {
        // Only the cache file for this hash size, with Gradient and Lanczos3, is removed. A file
        // that does not exist is not an error for `fs::remove`.
        const auto name = build_cache_file_name(o.hash_size, HashAlgorithm::Gradient, ResizeFilter::Lanczos3);
        fs::remove(get_config_cache_path()->cache_folder / name);
        last = run_search(o, *sink);
        report_run("first search (empty cache)", *last, o.threads);
    }
    if (wanted(o, "warm")) {
        SearchRun warm = run_search(o, *sink);
        report_run("second search (warm cache)", warm, o.threads);
        // The groups are compared only when the cold run took place in this same process.
        if (last) std::printf("same groups as the first search: %s\n", group_digest(warm) == group_digest(*last) ? "yes" : "NO");
        last = std::move(warm);
    }
    // The printed groups come from the warm run when it ran, and otherwise from the cold run.
    if (last) print_groups(*last, o.groups_to_print);
    return 0;
}
