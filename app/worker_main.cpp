// The decode worker: analyses photos and hashes images for the program, one request at a time,
// over the socket it finds on descriptor 3. It reads files and writes only thumbnails.
//
//   pelisto-decode-worker [--thumbnails FOLDER]
//
// Built a second time for the tests with PEL_WORKER_TEST_FAULTS, in which a file whose name holds
// ".segv.", ".abort.", ".loop." or ".oom." (photo.segv.jpg, photo.segv.dng) makes the worker
// fault that way before decoding, one holding ".sleep." makes it sleep for two seconds first (a
// decode slowed by a busy machine), one holding ".escape." or ".escape-at." makes it try what
// the sandbox forbids, and one holding ".held." waits between the photo's read and its
// thumbnail's write until the test has opened and closed the FIFO "<photo>.hold".
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "decode_workers/sandbox.h"
#include "decode_workers/serve.h"
#include "platform/memory.h"
#include "src/engine/decode_roads.h"

#ifdef PEL_WORKER_TEST_FAULTS
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void test_fault(std::string_view request) {
    const auto path = pel_app_lib::request_path(request);
    if (!path) return;
    const std::string name = path->filename().string();
    const auto has = [&](std::string_view mark) { return name.find(mark) != std::string::npos; };
    if (has(".segv.")) std::raise(SIGSEGV);
    if (has(".abort.")) std::abort();
    if (has(".loop.")) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
    }
    if (has(".sleep.")) ::usleep(2'000'000);
    if (has(".oom.")) {
        // Far more than the tests' limit, held for a while (a resident-size limit is checked
        // now and then), but bounded: a missing limit shows as an answer.
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 48; ++i) {
            blocks.emplace_back(new char[16u << 20]);
            std::memset(blocks.back().get(), 1, 16u << 20);
        }
        for (int i = 0; i < 30; ++i) ::usleep(100'000);
    }
    if (has(".escape.")) {
        // Each of these must fail inside the sandbox; one that works ends the worker.
        const std::string beside = path->string() + ".written";
        const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) std::abort();
        if (::socket(AF_INET, SOCK_STREAM, 0) >= 0) std::abort();
        if (::fork() >= 0) std::abort();
    }
    if (has(".escape-at.")) {
        // An absolute name through any open descriptor, the thumbnail folder's among them.
        const std::string beside = path->string() + ".written";
        for (int dir = 3; dir < 64; ++dir) {
            const int fd = ::openat(dir, beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) std::abort();
        }
    }
}

// The test changes the photo while the FIFO is open; the worker reads it to its end.
void hold_before_write(const std::filesystem::path& photo, pel_app_lib::ThumbnailCache::WriteStep step) {
    if (step != pel_app_lib::ThumbnailCache::WriteStep::BeforeWrite) return;
    if (photo.filename().string().find(".held.") == std::string::npos) return;
    const std::string fifo = photo.string() + ".hold";
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char byte = 0;
    while (::read(fd, &byte, 1) > 0) {}
    ::close(fd);
}

}  // namespace
#endif

int main(int argc, char** argv) {
    pel_platform::keep_freed_memory_for_reuse();
    std::filesystem::path thumbnails;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--thumbnails" && i + 1 < argc) {
            thumbnails = argv[++i];
        } else {
            std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    // The folder is opened before the filter, which lets files be created only below it.
    int folder_fd = -1;
    if (!thumbnails.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(thumbnails, ec);
        folder_fd = ::open(thumbnails.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    pel_app_lib::capture_worker_logs();
    if (auto sandboxed = pel_decode_workers::enter_sandbox({folder_fd}); !sandboxed)
        std::fprintf(stderr, "%s: %s\n", argv[0], sandboxed.error().c_str());

    // Without the folder every thumbnail fails to be stored (the filter refuses the writes), and
    // the program is told so.
    pel_app_lib::ThumbnailCache cache(thumbnails, folder_fd);
#ifdef PEL_WORKER_TEST_FAULTS
    cache.set_write_hook(hold_before_write);
#endif
    return pel_decode_workers::serve(pel_decode_workers::kWorkerSocket, [&](std::string_view request) {
#ifdef PEL_WORKER_TEST_FAULTS
        test_fault(request);
#endif
        return pel_app_lib::answer_worker_request(request, cache);
    });
}
