#include "decode_workers/sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace pel_decode_workers {
namespace {

// One argument test, every field set (the library's macros leave the second datum to the
// compiler's zero-fill, which clang warns of).
scmp_arg_cmp arg(unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
    return scmp_arg_cmp{index, op, a, b};
}

using pel_platform::unexpected;

// What decoding, the allocator, threads and the log need; everything else fails with EPERM.
constexpr int kAllowed[] = {
    SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(preadv2),
    SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(pwrite64), SCMP_SYS(pwritev), SCMP_SYS(pwritev2),
    SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx),
    SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(fstatfs), SCMP_SYS(statfs), SCMP_SYS(getdents64),
    SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(access), SCMP_SYS(faccessat),
    SCMP_SYS(faccessat2), SCMP_SYS(getcwd), SCMP_SYS(fcntl), SCMP_SYS(dup), SCMP_SYS(fsync),
    SCMP_SYS(fdatasync), SCMP_SYS(fadvise64), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap),
    SCMP_SYS(mprotect), SCMP_SYS(madvise), SCMP_SYS(mincore), SCMP_SYS(brk), SCMP_SYS(futex),
    SCMP_SYS(get_robust_list), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(set_tid_address),
    SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(getpid), SCMP_SYS(gettid),
    SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid),
    SCMP_SYS(getrandom), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(exit), SCMP_SYS(exit_group),
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
    SCMP_SYS(uname), SCMP_SYS(getrlimit), SCMP_SYS(prlimit64), SCMP_SYS(sysinfo), SCMP_SYS(getrusage),
    SCMP_SYS(membarrier), SCMP_SYS(restart_syscall), SCMP_SYS(poll), SCMP_SYS(ppoll),
    // An anonymous pipe reaches nothing outside the process; the sanitizers' runtime probes
    // whether memory is readable by writing it into one.
    SCMP_SYS(pipe), SCMP_SYS(pipe2),
    // A thumbnail's temporary file is locked while written, so that a killed worker's is known
    // stale; a lock reaches only an open descriptor.
    SCMP_SYS(flock),
};

// Flags that make an open able to change a file.
constexpr unsigned kWritingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

struct Filter {
    scmp_filter_ctx ctx = nullptr;
    ~Filter() {
        if (ctx) seccomp_release(ctx);
    }
};

// The right to truncate came with the third version of the rules, after these headers.
constexpr uint64_t kTruncateRight = uint64_t{1} << 14;

// The kernel's own path checks keep writes below the folder: the filter sees an openat's
// descriptor but not its name, and an absolute name ignores the descriptor. Reading stays open.
// A kernel without the facility leaves the filter alone to guard.
pel_platform::Status confine_writes(int folder_fd) {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) return {};
    uint64_t writes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                      LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                      LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) writes |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) writes |= kTruncateRight;
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = writes;
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) return unexpected(std::string("cannot make the write rules: ") + std::strerror(errno));
    const auto fail = [ruleset](const char* what) {
        const int error = errno;
        ::close(ruleset);
        return pel_platform::Status(unexpected(std::string(what) + std::strerror(error)));
    };
    if (folder_fd >= 0) {
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = writes;
        beneath.parent_fd = folder_fd;
        if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
            return fail("cannot allow writes in the thumbnail folder: ");
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return fail("cannot drop new privileges: ");
    if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) return fail("cannot apply the write rules: ");
    ::close(ruleset);
    return {};
}

}  // namespace

pel_platform::Status enter_sandbox(const SandboxOptions& options) {
    Filter f;
    f.ctx = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!f.ctx) return unexpected(std::string("seccomp is not available"));
    int rc = 0;
    const auto add = [&](int syscall, unsigned count, const scmp_arg_cmp* args) {
        if (rc == 0) rc = seccomp_rule_add_array(f.ctx, SCMP_ACT_ALLOW, syscall, count, args);
    };
    for (const int syscall : kAllowed) add(syscall, 0, nullptr);

    // Opens that cannot write, anywhere.
    const scmp_arg_cmp reading_open[] = {arg(2, SCMP_CMP_MASKED_EQ, kWritingFlags, 0)};
    add(SCMP_SYS(openat), 1, reading_open);
    const scmp_arg_cmp reading_legacy_open[] = {arg(1, SCMP_CMP_MASKED_EQ, kWritingFlags, 0)};
    add(SCMP_SYS(open), 1, reading_legacy_open);
    if (options.writable_folder_fd >= 0) {
        const auto fd = static_cast<scmp_datum_t>(options.writable_folder_fd);
        // Relative names below the folder's descriptor. The thumbnail writer passes bare file
        // names; an absolute name would escape, which is why only this descriptor gets the right.
        const scmp_arg_cmp below[] = {arg(0, SCMP_CMP_EQ, fd)};
        add(SCMP_SYS(openat), 1, below);
        add(SCMP_SYS(unlinkat), 1, below);
        const scmp_arg_cmp rename_below[] = {arg(0, SCMP_CMP_EQ, fd), arg(2, SCMP_CMP_EQ, fd)};
        add(SCMP_SYS(renameat), 2, rename_below);
        add(SCMP_SYS(renameat2), 2, rename_below);
    }
    // Threads, but no new processes.
    const scmp_arg_cmp thread_clone[] = {arg(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)};
    add(SCMP_SYS(clone), 1, thread_clone);
    // The C library falls back to clone when clone3 is missing; its arguments cannot be checked.
    if (rc == 0) rc = seccomp_rule_add(f.ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // Signals to this process only (abort, raise).
    const scmp_arg_cmp own_process[] = {arg(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid()))};
    add(SCMP_SYS(tgkill), 1, own_process);
    add(SCMP_SYS(kill), 1, own_process);
    // A terminal check on the log's descriptor; thread names.
    const scmp_arg_cmp terminal_query[] = {arg(1, SCMP_CMP_EQ, TCGETS)};
    add(SCMP_SYS(ioctl), 1, terminal_query);
    constexpr unsigned long kPrctlOptions[] = {PR_SET_NAME, PR_GET_NAME, 0x53564d41ul /* PR_SET_VMA */};
    for (const unsigned long option : kPrctlOptions) {
        const scmp_arg_cmp prctl_option[] = {arg(0, SCMP_CMP_EQ, option)};
        add(SCMP_SYS(prctl), 1, prctl_option);
    }
    if (rc != 0) return unexpected(std::string("cannot build the seccomp filter: ") + std::strerror(-rc));
    if (auto confined = confine_writes(options.writable_folder_fd); !confined) return confined;
    if ((rc = seccomp_load(f.ctx)) != 0)
        return unexpected(std::string("cannot load the seccomp filter: ") + std::strerror(-rc));
    return {};
}

}  // namespace pel_decode_workers
