// The decode workers as the scans use them: the same answers as decoding in the program, and a
// worker that faults, hangs or runs out of memory costing exactly one file, replaced, reaped.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/jpeg_writer.h"
#include "imaging/resize.h"
#include "platform/path_text.h"
#include "quillet_core/src/tools/similar_images/image_loader.h"
#include "src/commands/wire_format.h"
#include "src/commands/worker_engine.h"
#include "src/engine/blurry.h"
#include "src/engine/decode_roads.h"
#include "src/engine/finder/finder.h"
#include "src/tests/engine_support.h"
#include "test_support/corpus.h"
#include "test_support/dng.h"
#include "test_support/files.h"
#include "test_support/heif.h"
#include "test_support/images.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using namespace std::chrono_literals;

// Every child process of this test process, zombies included.
std::vector<pid_t> children() {
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (const dirent* e = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat(fmt::format("/proc/{}/stat", pid));
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid())
            out.push_back(pid);
    }
    ::closedir(proc);
    return out;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The nice value of a process, from /proc (the 19th field of its stat line).
int nice_of(pid_t pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    std::getline(stat, line);
    std::istringstream after(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 19 && after >> field; ++i) {}
    return std::stoi(field);
}

// The similar search records its cache folder once per process: a temporary one here.
void use_temporary_core_folders() {
    static pel_test::TempDir folders("decode_workers_core_");
    static const bool set = [] {
        fs::create_directories(folders / "cache");
        fs::create_directories(folders / "config");
        ::setenv("QUILLET_CACHE_PATH", (folders / "cache").c_str(), 1);
        ::setenv("QUILLET_CONFIG_PATH", (folders / "config").c_str(), 1);
        return true;
    }();
    (void)set;
}

std::string json_of(const std::vector<PhotoRecord>& records) {
    std::string out;
    serialize_photo_records(records, out);
    return out;
}

std::string json_of(const PhotoRecord& record) { return json_of(std::vector<PhotoRecord>{record}); }

// The messages logged at error level.
std::vector<std::string> errors(pel_app_test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& m : log.sink().last_raw())
        if (m.level == spdlog::level::err) out.emplace_back(m.payload.begin(), m.payload.end());
    return out;
}

bool any_contains(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

class DecodeWorkersTest : public testing::Test {
protected:
    void SetUp() override { use_temporary_core_folders(); }
    void TearDown() override { EXPECT_EQ(children(), std::vector<pid_t>{}) << "a worker outlived its pool"; }

    fs::path jpeg(const fs::path& name, uint32_t scene = 0, uint32_t w = 320, uint32_t h = 240) const {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(pel_imaging::write_jpeg(path, pel_test::synthetic_photo(scene, w, h), 90));
        return path;
    }
    fs::path file(const fs::path& name, const pel_test::Bytes& bytes) const {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(pel_test::write_file(path, bytes));
        return path;
    }
    // The workers run at the test's own priority: a worker niced below the other tests on a busy
    // machine with few cores gets a sliver of a core and misses any limit told in seconds.
    DecodeWorkerOptions options(size_t size, std::chrono::milliseconds time_limit = 60s) const {
        DecodeWorkerOptions o;
        o.executable = PEL_TEST_WORKER;
        o.size = size;
        o.time_limit = time_limit;
        o.memory_limit = uint64_t{384} << 20;
        o.niceness = 0;
        return o;
    }
    static ScanParams photos_in(const fs::path& folder) {
        ScanParams p;
        p.folders.push_back({folder.native(), true, true});
        return p;
    }

    // What one scan hands the engine, its groups kept for the test.
    struct Scan {
        explicit Scan(const fs::path& thumbnails) : cache(thumbnails) {}
        std::atomic<bool> cancel{false};
        std::atomic<uint64_t> counter{0};
        ThumbnailCache cache;
        pel_app_test::RecordingSink events;
        FinishedGroups groups;
        GroupSink sink{cancel, counter, cache, events, groups};
    };

    pel_test::TempDir dir_{"decode_workers_"};
    fs::path thumbs_ = dir_ / "thumbnails";
    pel_app_test::LogCapture log_;
};

// Every road a photo can take (codec, RAW with its metadata, HEIF) answers through the worker
// what it answers in the program, and the thumbnails the workers write are the ones the program
// would use.
TEST_F(DecodeWorkersTest, BlurryScanThroughWorkersEqualsTheScanInTheProgram) {
    jpeg("photos/a.jpg", 0, 640, 480);
    file("photos/b.png", pel_test::png_bytes(pel_test::gradient(200, 150, pel_imaging::PixelLayout::Rgba16)));
    file("photos/c.dng", pel_test::dng_bytes({}));
    file("photos/d.heic", pel_test::heic_bytes(pel_test::flat_rgb(64, 48, 10, 200, 30)));
    file("photos/e.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    const ScanParams params = photos_in(dir_ / "photos");
    const std::atomic<bool> cancel{false};
    pel_app_test::RecordingSink events;

    std::string through_workers;
    {
        DecodeWorkers workers(options(2), thumbs_);
        auto records = blurry_job(params, thumbs_, events, cancel, workers.analyzer(cancel));
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 5u);
        for (const PhotoRecord& r : *records) {
            if (!r.thumb_url.empty()) {
                EXPECT_TRUE(fs::is_regular_file(r.thumb_url)) << r.thumb_url;
            }
        }
        through_workers = json_of(*records);
        EXPECT_EQ(workers.pool().stats().ended, 0u);
    }
    auto in_program = blurry_job(params, thumbs_, events, cancel);
    ASSERT_TRUE(in_program);
    EXPECT_EQ(through_workers, json_of(*in_program));
    EXPECT_TRUE(any_contains(log_.warnings(), "decode failed for image " + pel_platform::path_text(dir_ / "photos/e.jpg")));
}

// Each fault costs the one file: it fails to decode (flagged, an error line naming it), the worker
// is replaced for the next file, and the other files answer as in the program.
TEST_F(DecodeWorkersTest, EachFaultCostsOneFileAndTheWorkerIsReplaced) {
    const fs::path good1 = jpeg("good1.jpg", 1), good2 = jpeg("good2.jpg", 2);
    ThumbnailCache cache(thumbs_);
    const auto expected1 = analyze_photo(good1, cache), expected2 = analyze_photo(good2, cache);
    ASSERT_TRUE(expected1 && expected2);
    for (const char* fault : {"segv", "abort", "loop", "oom"}) {
        SCOPED_TRACE(fault);
        const fs::path bad = jpeg(fmt::format("photo.{}.jpg", fault), 3);
        // Only the spinning worker may meet the time limit: the others must end by their fault.
        const bool loop = std::string_view(fault) == "loop";
        // The good files go through the same worker, whose start counts, so even the short limit
        // leaves them room on a loaded machine.
        DecodeWorkers workers(options(1, loop ? 5s : 30s), thumbs_);
        const std::atomic<bool> cancel{false};
        pel_app_test::LogCapture log;

        auto first = workers.analyze(good1, cache, &cancel);
        ASSERT_TRUE(first);
        EXPECT_EQ(json_of(photo_record(*first, 0, 0, false)), json_of(photo_record(*expected1, 0, 0, false)));
        const std::vector<pid_t> before = workers.pool().worker_ids();
        ASSERT_EQ(before.size(), 1u);

        auto failed = workers.analyze(bad, cache, &cancel);
        ASSERT_TRUE(failed);
        EXPECT_TRUE(failed->decode_failed);
        EXPECT_EQ(failed->candidate.width, 0u);
        EXPECT_TRUE(failed->thumbnail_path.empty());
        EXPECT_EQ(failed->file_size, fs::file_size(bad));
        const std::vector<std::string> told = errors(log);
        // Each fault ends the worker its own way: only the spinning one meets the processor-time
        // limit, and is said to have timed out rather than crashed.
        EXPECT_EQ(any_contains(told, "decoder crashed on " + pel_platform::path_text(bad) + " — file skipped"), !loop);
        EXPECT_EQ(any_contains(told, "decoder timed out on " + pel_platform::path_text(bad) + " (decode worker "), loop);
        EXPECT_EQ(any_contains(told, "after the processor-time limit of 5000 ms"), loop);
        EXPECT_FALSE(alive(before[0])) << "the faulty worker was not ended";

        auto second = workers.analyze(good2, cache, &cancel);
        ASSERT_TRUE(second);
        EXPECT_EQ(json_of(photo_record(*second, 0, 0, false)), json_of(photo_record(*expected2, 0, 0, false)));
        const pel_decode_workers::PoolStats stats = workers.pool().stats();
        EXPECT_EQ(stats.started, 2u);
        EXPECT_EQ(stats.ended, 1u);
    }
}

// A whole scan over a folder with a faulty file finishes, with the other files as in the program.
TEST_F(DecodeWorkersTest, ScanWithAFaultyFileFinishes) {
    for (int i = 0; i < 4; ++i) jpeg(fmt::format("photos/p{}.jpg", i), uint32_t(i));
    jpeg("photos/p2.abort.jpg", 5);
    const ScanParams params = photos_in(dir_ / "photos");
    const std::atomic<bool> cancel{false};
    pel_app_test::RecordingSink events;
    DecodeWorkers workers(options(2), thumbs_);
    auto records = blurry_job(params, thumbs_, events, cancel, workers.analyzer(cancel));
    ASSERT_TRUE(records);
    auto in_program = blurry_job(params, thumbs_, events, cancel);
    ASSERT_TRUE(in_program);
    ASSERT_EQ(records->size(), in_program->size());
    // The faulty file fails to decode and so sorts first; the others are as in the program.
    EXPECT_EQ(records->front().name, "p2.abort.jpg");
    EXPECT_EQ(records->front().blur_score, 0);
    for (const PhotoRecord& r : *in_program) {
        if (r.name == "p2.abort.jpg") continue;
        const auto same = std::find_if(records->begin(), records->end(), [&](const PhotoRecord& w) { return w.id == r.id; });
        ASSERT_NE(same, records->end());
        EXPECT_EQ(json_of(*same), json_of(r));
    }
    EXPECT_EQ(workers.pool().stats().ended, 1u);
}

TEST_F(DecodeWorkersTest, RawFileFaultGivesTheRawCrashText) {
    const fs::path raw = file("camera.segv.dng", pel_test::dng_bytes({}));
    ThumbnailCache cache(thumbs_);
    DecodeWorkers workers(options(1), thumbs_);
    auto failed = workers.analyze(raw, cache, nullptr);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->decode_failed);
    EXPECT_TRUE(any_contains(errors(log_), "raw: decoder panicked on " + pel_platform::path_text(raw) + " — file skipped"));
}

// The similar search hashes in the workers; a crash there costs the one image, with the loader's
// crash text, and the groups are those the program finds without that image.
TEST_F(DecodeWorkersTest, SimilarScanHashesInWorkersAndACrashCostsOneImage) {
    const auto write_photos = [&](const fs::path& folder) {
        fs::create_directories(folder);
        const pel_imaging::Image scene = pel_test::synthetic_photo(0, 1200, 800);
        ASSERT_TRUE(pel_imaging::write_jpeg(folder / "original.jpg", scene, 95));
        ASSERT_TRUE(pel_imaging::write_jpeg(folder / "resized.jpg",
                                            pel_imaging::resize(scene, 600, 400, pel_imaging::Filter::Lanczos3), 90));
        ASSERT_TRUE(pel_imaging::write_jpeg(folder / "unrelated.jpg", pel_test::synthetic_photo(3, 1200, 800), 90));
    };
    write_photos(dir_ / "through_workers");
    // Its own bytes: a byte copy of a photo takes that photo's hash without a decode of its own.
    const fs::path crashing = dir_ / "through_workers" / "copy.segv.jpg";
    ASSERT_TRUE(pel_imaging::write_jpeg(crashing, pel_test::synthetic_photo(0, 1200, 800), 92));
    write_photos(dir_ / "in_program");

    ScanParams params;
    params.comparison_method = ComparisonMethod::Similar;
    params.accuracy = Accuracy::High;
    params.matching_level = 60;
    const ProgressCallback progress = [](std::string_view, uint64_t, uint64_t) {};
    const auto run = [&](const fs::path& folder, DecodeWorkers* workers) {
        Scan scan(thumbs_);
        if (workers) {
            scan.sink.analyze = workers->quiet_analyzer(scan.cancel);
            scan.sink.hash_file = workers->hasher();
        }
        ScanParams p = params;
        p.folders.push_back({folder.native(), true, true});
        EXPECT_TRUE(find_groups(p, scan.cancel, progress, scan.sink));
        return pel_app_test::group_fields(scan.groups, &PhotoRecord::name);
    };
    DecodeWorkers workers(options(2), thumbs_);
    const auto through_workers = run(dir_ / "through_workers", &workers);
    EXPECT_EQ(through_workers, run(dir_ / "in_program", nullptr));
    EXPECT_FALSE(through_workers.empty());
    EXPECT_TRUE(any_contains(errors(log_), quillet_core::decoder_crash_text(crashing)));
    EXPECT_EQ(workers.pool().stats().ended, 1u);

    // One image's hash, straight: the same bytes and upright size as in the program.
    const auto settings = quillet_core::hasher_settings(16, quillet_core::HashAlgorithm::Gradient,
                                                        quillet_core::ResizeFilter::Lanczos3);
    const std::atomic<bool> stop{false};
    auto hashed = workers.hash(dir_ / "in_program" / "resized.jpg", settings, stop);
    auto here = quillet_core::hash_file(dir_ / "in_program" / "resized.jpg", settings);
    ASSERT_TRUE(hashed && *hashed && here);
    EXPECT_EQ((*hashed)->hash, here->hash);
    EXPECT_EQ(std::pair((*hashed)->width, (*hashed)->height), std::pair(here->width, here->height));
}

// Raising the scan's flag, or cancelling the pool, ends a busy worker at once, long before its
// time limit, and leaves no worker busy or unreaped.
TEST_F(DecodeWorkersTest, CancelEndsBusyWorkersAtOnce) {
    const fs::path spinning = jpeg("spin.loop.jpg");
    ThumbnailCache cache(thumbs_);
    DecodeWorkerOptions niced = options(2, 120s);
    niced.niceness = DecodeWorkerOptions{}.niceness;
    DecodeWorkers workers(niced, thumbs_);
    const auto wait_until_busy = [&](size_t n) {
        for (int i = 0; i < 2000 && workers.pool().worker_ids().size() < n; ++i) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);  // into the request
    };

    std::atomic<bool> cancel{false};
    std::optional<pel_platform::Expected<AnalyzedPhoto>> analysed;
    std::thread analysing([&] { analysed = workers.analyze(spinning, cache, &cancel); });
    const auto settings = quillet_core::hasher_settings(8, quillet_core::HashAlgorithm::Gradient,
                                                        quillet_core::ResizeFilter::Lanczos3);
    const std::atomic<bool> stop{false};
    std::optional<std::optional<pel_platform::Expected<quillet_core::FileHash>>> hashed;
    std::thread hashing([&] { hashed = workers.hash(spinning, settings, stop); });
    wait_until_busy(2);
    const std::vector<pid_t> busy = workers.pool().worker_ids();
    // Busy workers yield the processor to the program and its window.
    for (const pid_t pid : busy) EXPECT_EQ(nice_of(pid), std::min(19, nice_of(::getpid()) + 10));

    const auto asked = std::chrono::steady_clock::now();
    cancel = true;
    analysing.join();
    workers.pool().cancel_busy();
    hashing.join();
    // Well under the 120 s limit; the bound only tells a cancel apart from a timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s);

    ASSERT_TRUE(analysed.has_value());
    ASSERT_FALSE(*analysed);
    EXPECT_EQ(analysed->error(), "cancelled");
    ASSERT_TRUE(hashed.has_value());
    EXPECT_FALSE(hashed->has_value()) << "a cancelled hash answers nothing";
    EXPECT_EQ(workers.pool().worker_ids(), std::vector<pid_t>{});
    for (const pid_t pid : busy) EXPECT_FALSE(alive(pid));
    EXPECT_EQ(children(), std::vector<pid_t>{});
}

// A worker that cannot be started is said once, and the files are decoded in the program: the
// scan still answers, as it did before there were workers. After a pause the workers are tried
// again, and once one starts the files go to it.
TEST_F(DecodeWorkersTest, MissingWorkerFallsBackToDecodingInTheProgramUntilOneStarts) {
    const fs::path good = jpeg("good.jpg");
    ThumbnailCache cache(thumbs_);
    DecodeWorkerOptions o = options(1);
    o.executable = dir_ / "late-worker";
    o.retry_pause = 200ms;
    DecodeWorkers workers(o, thumbs_);
    auto first = workers.analyze(good, cache, nullptr);
    auto again = workers.analyze(good, cache, nullptr);
    auto expected = analyze_photo(good, cache);
    ASSERT_TRUE(first && again && expected);
    EXPECT_EQ(json_of(photo_record(*first, 0, 0, false)), json_of(photo_record(*expected, 0, 0, false)));
    EXPECT_EQ(workers.pool().stats().started, 0u);

    // Still missing after the pause: in the program again, and not said again.
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(workers.analyze(good, cache, nullptr));
    EXPECT_EQ(workers.pool().stats().started, 0u);

    fs::copy_file(PEL_TEST_WORKER, o.executable);
    std::this_thread::sleep_for(250ms);
    auto through_worker = workers.analyze(good, cache, nullptr);
    ASSERT_TRUE(through_worker);
    EXPECT_EQ(json_of(photo_record(*through_worker, 0, 0, false)), json_of(photo_record(*expected, 0, 0, false)));
    EXPECT_EQ(workers.pool().stats().started, 1u);
    const std::string told = fmt::format("decode workers unavailable: cannot start the decode worker {}: No such "
                                         "file or directory — decoding in this process until they start",
                                         o.executable.string());
    EXPECT_EQ(errors(log_), std::vector<std::string>{told});
}

// The limit is the worker's processor time: a decode that waits on the clock (a busy machine, a
// slow disk) far past it is answered, as in the program.
TEST_F(DecodeWorkersTest, ADecodeThatSleepsPastTheTimeLimitIsAnswered) {
    const fs::path slow = jpeg("slow.sleep.jpg", 4);
    ThumbnailCache cache(thumbs_);
    DecodeWorkers workers(options(1, 500ms), thumbs_);
    auto answered = workers.analyze(slow, cache, nullptr);
    auto expected = analyze_photo(slow, cache);
    ASSERT_TRUE(answered && expected);
    EXPECT_FALSE(answered->decode_failed);
    EXPECT_EQ(json_of(photo_record(*answered, 0, 0, false)), json_of(photo_record(*expected, 0, 0, false)));
    EXPECT_EQ(workers.pool().stats().ended, 0u);

    // The wall-time limit still ends a worker that sleeps too long.
    DecodeWorkerOptions o = options(1, 60s);
    o.wall_limit = 500ms;
    DecodeWorkers sleepy(o, thumbs_);
    auto ended = sleepy.analyze(slow, cache, nullptr);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->decode_failed);
    EXPECT_TRUE(any_contains(errors(log_), "decoder timed out on " + pel_platform::path_text(slow)));
    EXPECT_TRUE(any_contains(errors(log_), "after the wall-time limit of 500 ms"));
}

// Workers write below the thumbnail folder they opened at their start: when it is removed while
// the program runs, the next thumbnail makes it again.
TEST_F(DecodeWorkersTest, ThumbnailFolderRemovedWhileRunningIsMadeAgain) {
    const fs::path a = jpeg("a.jpg", 1), b = jpeg("b.jpg", 2);
    ThumbnailCache cache(thumbs_);
    DecodeWorkers workers(options(2), thumbs_);
    auto first = workers.analyze(a, cache, nullptr);
    ASSERT_TRUE(first);
    ASSERT_TRUE(fs::is_regular_file(first->thumbnail_path));
    fs::remove_all(thumbs_);

    auto second = workers.analyze(b, cache, nullptr);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->thumbnail_path.empty());
    EXPECT_TRUE(fs::is_regular_file(second->thumbnail_path)) << second->thumbnail_path;
    auto again = workers.analyze(a, cache, nullptr);
    ASSERT_TRUE(again);
    EXPECT_TRUE(fs::is_regular_file(again->thumbnail_path));
    EXPECT_TRUE(log_.warnings().empty()) << testing::PrintToString(log_.warnings());
}

// A photo changed while a worker has it, between the read and the thumbnail's write, to another
// picture of the same size with its time put back: the worker keeps no thumbnail of the bytes it
// read, and the next scan gets the new picture's.
TEST_F(DecodeWorkersTest, APhotoChangedWhileAWorkerReadsItKeepsNoThumbnailOfItsOldBytes) {
    const pel_test::Bytes before = pel_test::tiff_bytes(pel_test::gradient(400, 300, pel_imaging::PixelLayout::Rgb8));
    const pel_test::Bytes after = pel_test::tiff_bytes(pel_test::pattern(400, 300, pel_imaging::PixelLayout::Rgb8));
    ASSERT_EQ(before.size(), after.size());
    const fs::path reference = file("reference/p.tif", after);
    const auto thumbnail_now = [](const fs::path& photo, const fs::path& folder) {
        ThumbnailCache cache(folder);
        auto got = analyze_photo(photo, cache);
        return got && !got->thumbnail_path.empty() ? pel_test::read_file(got->thumbnail_path) : pel_test::Bytes();
    };
    const pel_test::Bytes new_thumbnail = thumbnail_now(reference, dir_ / "reference" / "thumbnails");
    ASSERT_FALSE(new_thumbnail.empty());

    // The worker holds the photo until this side has opened the FIFO and closed it again.
    const fs::path photo = file("p.held.tif", before);
    const fs::path hold = photo.string() + ".hold";
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    ThumbnailCache cache(thumbs_);
    DecodeWorkers workers(options(1), thumbs_);
    std::optional<pel_platform::Expected<AnalyzedPhoto>> analysed;
    std::thread scan([&] { analysed = workers.analyze(photo, cache, nullptr); });
    int fd = -1;
    for (int waited = 0; fd < 0 && waited < 60'000; waited += 5) {
        fd = ::open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // fails until the worker opens it
        if (fd < 0) std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(fd, 0) << "the worker never reached the thumbnail's write";
    EXPECT_TRUE(pel_app_test::rewrite_in_place(photo, after, /*put_time_back=*/true));
    if (fd >= 0) ::close(fd);
    scan.join();
    ASSERT_TRUE(analysed && *analysed) << (analysed ? analysed->error() : "no answer");
    EXPECT_FALSE((*analysed)->decode_failed);
    EXPECT_EQ((*analysed)->thumbnail_path, fs::path()) << "the thumbnail of bytes the photo no longer holds";
    EXPECT_TRUE(thumbnail_now(photo, thumbs_) == new_thumbnail) << "not the new picture's thumbnail";
    EXPECT_EQ(workers.pool().stats().ended, 0u);
}

// Inside the sandbox a worker can write its thumbnails and nothing else: the file it tries to
// create beside the photo, the socket and the child process are refused, and decoding goes on.
TEST_F(DecodeWorkersTest, SandboxRefusesWritesOutsideTheThumbnailsSocketsAndProcesses) {
    const fs::path photo = jpeg("photo.escape.jpg");
    ThumbnailCache cache(thumbs_);
    DecodeWorkers workers(options(1), thumbs_);
    auto analysed = workers.analyze(photo, cache, nullptr);
    ASSERT_TRUE(analysed);
    EXPECT_FALSE(analysed->decode_failed);
    EXPECT_TRUE(fs::is_regular_file(analysed->thumbnail_path));
    EXPECT_FALSE(fs::exists(photo.string() + ".written"));
    EXPECT_EQ(workers.pool().stats().ended, 0u);

    // An absolute name opened through the thumbnail folder's descriptor, which the filter lets
    // pass: the kernel's path rules refuse it, where the kernel has them.
    if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1)
        GTEST_SKIP() << "no path rules in this kernel";
    const fs::path through_folder = jpeg("photo.escape-at.jpg");
    auto again = workers.analyze(through_folder, cache, nullptr);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->decode_failed);
    EXPECT_FALSE(fs::exists(through_folder.string() + ".written"));
    EXPECT_EQ(workers.pool().stats().ended, 0u);
}

// The program's engine sends every file to the workers: an exact scan's group keeps the copy
// whose worker crashed, flagged and never marked; a blurry scan cancelled while a worker spins
// answers "cancelled" long before the time limit, and no worker is left.
TEST_F(DecodeWorkersTest, ProgramEngineDecodesEveryFileInWorkers) {
    const fs::path a = jpeg("copies/a.jpg", 1);
    fs::copy_file(a, dir_ / "copies" / "b.jpg");
    // Its own extension, so that it is decoded rather than given the values of its copies.
    fs::copy_file(a, dir_ / "copies" / "c.segv.jpeg");
    jpeg("spin/x.jpg", 2);
    jpeg("spin/y.loop.jpg", 3);
    const ScanEngine engine = worker_scan_engine(options(2, 120s));

    Scan scan(thumbs_);
    std::atomic<bool>& cancel = scan.cancel;
    pel_app_test::RecordingSink& events = scan.events;
    const ProgressCallback progress = [](std::string_view, uint64_t, uint64_t) {};
    ASSERT_TRUE(engine.find_groups(photos_in(dir_ / "copies"), cancel, progress, scan.sink));
    ASSERT_EQ(scan.groups.groups.size(), 1u);
    const std::vector<PhotoRecord>& files = scan.groups.groups[0].files;
    ASSERT_EQ(files.size(), 3u);
    const auto crashed = std::find_if(files.begin(), files.end(), [](const PhotoRecord& r) { return r.name == "c.segv.jpeg"; });
    ASSERT_NE(crashed, files.end());
    EXPECT_FALSE(crashed->is_best);
    EXPECT_FALSE(crashed->marked);
    EXPECT_EQ(crashed->width, 0u);
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const PhotoRecord& r) { return r.marked; }), 1);
    EXPECT_TRUE(any_contains(errors(log_), "decoder crashed on " + pel_platform::path_text(dir_ / "copies" / "c.segv.jpeg")));

    std::optional<pel_platform::Expected<std::vector<PhotoRecord>>> answer;
    std::thread scanning([&] { answer = engine.blurry_job(photos_in(dir_ / "spin"), thumbs_, events, cancel, nullptr); });
    std::this_thread::sleep_for(300ms);
    const auto asked = std::chrono::steady_clock::now();
    cancel = true;
    scanning.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), "cancelled");
}

// A file whose name picks no decoder is analysed without a worker: its analysis is its
// metadata, and a worker round trip for each document of an exact scan cost more than its hashing.
// The fault in the names shows where each one went.
TEST_F(DecodeWorkersTest, FilesNoDecoderReadsNeverGoToAWorker) {
    const pel_test::Bytes same = {'s', 'a', 'm', 'e'};
    file("docs/a.segv.txt", same);
    file("docs/b.segv.txt", same);
    file("docs/c.segv", same);
    file("docs/d.segv.", same);
    const ScanEngine engine = worker_scan_engine(options(2));
    Scan scan(thumbs_);
    ScanParams params = photos_in(dir_ / "docs");
    params.file_scope = FileScope::All;
    ASSERT_TRUE(engine.find_groups(params, scan.cancel, [](std::string_view, uint64_t, uint64_t) {}, scan.sink));
    ASSERT_EQ(scan.groups.groups.size(), 1u);
    EXPECT_EQ(scan.groups.groups[0].files.size(), 4u);
    EXPECT_TRUE(errors(log_).empty());
    for (const PhotoRecord& r : scan.groups.groups[0].files) EXPECT_EQ(r.width, 0u) << r.name;
}

// The shipped worker has no test faults: the same file name decodes there.
TEST_F(DecodeWorkersTest, ShippedWorkerHasNoTestFaults) {
    const fs::path photo = jpeg("photo.segv.jpg");
    ThumbnailCache cache(thumbs_);
    DecodeWorkerOptions o = options(1);
    o.executable = PEL_SHIPPED_WORKER;
    DecodeWorkers workers(o, thumbs_);
    auto analysed = workers.analyze(photo, cache, nullptr);
    ASSERT_TRUE(analysed);
    EXPECT_FALSE(analysed->decode_failed);
    EXPECT_GT(analysed->candidate.width, 0u);
}

}  // namespace

// The program finds its worker beside it in the build tree and in libexec/pelisto/ once
// installed; the build tree's wins when both are there.
TEST(WorkerForProgram, BesideOrWhereAnInstallPutsIt) {
    struct Case {
        const char* name;
        bool beside, installed;
        const char* expected;
    };
    for (const Case& c : {Case{"build tree", true, false, "bin/pelisto-decode-worker"},
                          Case{"installed", false, true, "libexec/pelisto/pelisto-decode-worker"},
                          Case{"both", true, true, "bin/pelisto-decode-worker"},
                          Case{"neither: the failure names the one beside", false, false, "bin/pelisto-decode-worker"}}) {
        pel_test::TempDir root("worker_for_program_");
        fs::create_directories(root / "bin");
        fs::create_directories(root / "libexec" / "pelisto");
        if (c.beside) {
            ASSERT_TRUE(pel_test::write_file(root / "bin" / "pelisto-decode-worker", {}));
        }
        if (c.installed) {
            ASSERT_TRUE(pel_test::write_file(root / "libexec/pelisto/pelisto-decode-worker", {}));
        }
        EXPECT_EQ(pel_decode_workers::worker_for_program(root / "bin" / "pelisto"), root / c.expected) << c.name;
    }
}
