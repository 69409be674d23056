#include "EngineSandbox.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <string>

#include "huxhost/Sanitizers.h"


namespace EngineSandbox {

namespace {

// Landlock's rights past the first version, which the system's headers may not name yet.
constexpr uint64_t kFsFirst = (1ULL << 13) - 1;  // version 1: execute .. make_sym
constexpr uint64_t kFsRefer = 1ULL << 13;        // 2
constexpr uint64_t kFsTruncate = 1ULL << 14;     // 3
constexpr uint64_t kFsIoctlDev = 1ULL << 15;     // 5
constexpr uint64_t kNetBindTcp = 1ULL << 0;      // 4
constexpr uint64_t kNetConnectTcp = 1ULL << 1;   // 4
constexpr uint64_t kScopeAbstractUnix = 1ULL << 0;  // 6
constexpr uint64_t kScopeSignal = 1ULL << 1;        // 6
constexpr uint64_t kFsRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// The kernel's ruleset attribute as of version 6; earlier versions take a prefix of it.
struct RulesetAttributes {
    uint64_t fs;
    uint64_t net;
    uint64_t scoped;
};

struct __attribute__((packed)) PathBeneath {
    uint64_t allowed;
    int32_t parentFd;
};

constexpr bool kSanitized = HUX_SANITIZED;

// Reads beneath the paths given and writes nowhere; no TCP and no signals out of the process
// where the kernel's version can refuse them. The errno when the kernel has no Landlock.
int RestrictFiles(const std::vector<std::string>& readable) {
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (version < 1) return errno;
    RulesetAttributes attributes{kFsFirst, 0, 0};
    if (version >= 2) attributes.fs |= kFsRefer;
    if (version >= 3) attributes.fs |= kFsTruncate;
    if (version >= 5) attributes.fs |= kFsIoctlDev;
    if (version >= 4) attributes.net = kNetBindTcp | kNetConnectTcp;
    if (version >= 6) attributes.scoped = kScopeAbstractUnix | kScopeSignal;
    const size_t size = version >= 6 ? sizeof attributes : version >= 4 ? 2 * sizeof(uint64_t) : sizeof(uint64_t);
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0) return errno;
    for (const std::string& path : readable) {
        const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status {};
        PathBeneath rule{kFsRead, fd};
        if (fstat(fd, &status) != 0) rule.allowed = 0;
        else if (!S_ISDIR(status.st_mode)) rule.allowed = LANDLOCK_ACCESS_FS_READ_FILE;
        if (rule.allowed != 0) syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        close(fd);
    }
    const int restricted = int(syscall(SYS_landlock_restrict_self, ruleset, 0));
    const int error = restricted == 0 ? 0 : errno;
    close(ruleset);
    return error;
}

// What page work calls once the sandbox is set, measured across the tests and real pages: the
// C library's memory, threads, locks, clocks and signals; reading the files Landlock leaves it;
// the module's sockets. Calls with a harmless and a harmful use are allowed by their arguments
// below. Any other is refused, and counted and said on standard error (see Refused).
constexpr const char* kAllowed[] = {
    "read", "pread64", "write", "close", "openat", "openat2", "newfstatat", "readlink", "recvfrom",
    "sendto", "shutdown", "brk", "munmap", "set_robust_list", "rseq", "exit", "exit_group",
    "getpid", "gettid", "getppid", "rt_sigaction",
    "rt_sigprocmask", "rt_sigreturn",
    // Not met in the measure, but the C library's on paths it may not reach: a large block
    // reallocated, a lock's spin, an abort's message, a call a signal cut short.
    "mremap", "sched_yield", "writev", "restart_syscall",
#if HUX_SANITIZED
    // The sanitizers' runtimes open their /proc/self files and sleep by the older calls.
    "open", "nanosleep",
#endif
#if HUX_ADDRESS_SANITIZER
    // Its runtime gives each thread it starts a stack of its own for signals (its own thread only).
    "sigaltstack",
#endif
#if HUX_THREAD_SANITIZER
    // Its runtime's own thread reads the time by the call, not the vDSO; that thread blocks every
    // signal, so a refusal there would end the process.
    "gettimeofday",
    // Its runtime asks a file's size by the older call, which tells no more than newfstatat does.
    "fstat",
#endif
};

// Refused with EPERM, which a library that tries one (a new process, a socket) meets as any
// refusal and goes on from.
constexpr const char* kRefused[] = {
    "fork", "vfork", "execve", "execveat", "socket", "connect", "bind", "listen", "accept", "accept4",
    "pidfd_open", "pidfd_send_signal", "pidfd_getfd", "setsid", "setpgid", "chroot", "acct", "swapon",
    "swapoff", "reboot", "settimeofday", "clock_settime", "clock_adjtime", "adjtimex", "sethostname",
    "setdomainname", "personality", "syslog", "vhangup", "quotactl", "iopl", "ioperm", "modify_ldt",
    "uselib", "kcmp", "fanotify_init", "name_to_handle_at", "open_by_handle_at", "lookup_dcookie",
    // A datagram socket sends to any socket named in the send, path or abstract, with no connect.
    "socketpair",
    // Landlock leaves out watches, which would name what the user's other programs touch; the
    // modes, owners, times and extended attributes of files; and the memory and queues the
    // user's other programs share by key or name.
    "inotify_init", "inotify_init1", "chmod", "fchmod", "fchmodat", "fchmodat2", "chown", "fchown",
    "lchown", "fchownat", "utime", "utimes", "futimesat", "utimensat", "setxattr", "lsetxattr",
    "fsetxattr", "setxattrat", "removexattr", "lremovexattr", "fremovexattr", "removexattrat",
    "file_setattr",
    "shmget", "shmat", "shmctl", "msgget", "msgsnd", "msgrcv", "msgctl", "semget", "semop",
    "semtimedop", "semctl", "mq_open", "mq_unlink", "mq_timedsend", "mq_timedreceive", "mq_notify",
    "mq_getsetattr", "quotactl_fd",
    // Memory in a file of its own is no part of its data limit, and the system's killer, which
    // weighs what a process maps, sees none of it: it would kill the shell in its place.
    "memfd_create", "memfd_secret",
    // The machine's asynchronous I/O events (aio-max-nr) are shared by every program: one process
    // can take them all. Nor which of its pages are in memory, a timer of other programs' reads.
    "io_setup", "io_destroy", "io_submit", "io_cancel", "io_getevents", "io_pgetevents", "mincore",
};
// Calls only a process taken over would make, reaching the kernel's least used code: they end
// the process at once.
constexpr const char* kKilling[] = {
    "ptrace", "process_vm_readv", "process_vm_writev", "mount", "umount2", "pivot_root", "move_mount",
    "open_tree", "fsopen", "fsconfig", "fsmount", "fspick", "mount_setattr", "setns", "unshare",
    "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module", "bpf",
    "perf_event_open", "keyctl", "add_key", "request_key", "userfaultfd", "io_uring_setup",
    "io_uring_enter", "io_uring_register", "open_tree_attr",
};

// The numbers of the calls above that libseccomp may not know yet, on this architecture (the
// filter ends a call of any other).
struct NewerCall {
    const char* name;
    int number;
};
constexpr NewerCall kNewerCalls[] = {
#if defined(__x86_64__)
    {"fchmodat2", 452}, {"setxattrat", 463}, {"removexattrat", 466}, {"open_tree_attr", 467},
    {"file_setattr", 469},
#endif
};

// The clocks the C library reads and sleeps by: the system's fixed ones (real time, monotonic, its
// own process's and thread's processor time, raw, coarse, boot time). A negative id names another
// process's or thread's processor clock, which would time the shell's work.
constexpr scmp_datum_t kClocksAllowed[] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr scmp_datum_t kNegativeClock = 0x80000000u;

// The operations of the C library's locks, condition variables and thread ends (and the
// sanitizers'), with or without the private and real-time-clock flags. The priority-inheriting
// ones, which no lock of theirs uses, reach the kernel's most fragile lock code, with a word that
// may name any thread.
constexpr scmp_datum_t kFutexCommand = 0xFFFFFE7Fu;  // the flags 128 and 256 left out
constexpr scmp_datum_t kFutexAllowed[] = {0, 1, 3, 4, 5, 9, 10};  // wait, wake, requeue, compare
                                                                  // and requeue, wake op, by bits
constexpr scmp_datum_t kFutexPriorityInheritance[] = {6, 7, 8, 11, 12, 13};

// (The three numbers: TCSETS2, TCSETSW2 and TCSETSF2, whose header the C library's termios excludes.)
constexpr unsigned long kTerminalChanges[] = {
    TIOCSTI, TIOCLINUX, TIOCSPGRP, TIOCSCTTY, TIOCCONS, TIOCSETD, TIOCVHANGUP, TIOCEXCL, TIOCSWINSZ,
    TCSETS, TCSETSW, TCSETSF, TCSETA, TCSETAW, TCSETAF, 0x402C542B, 0x402C542C, 0x402C542D, TCFLSH, TCXONC,
    TCSBRK, TCSBRKP, TIOCSBRK, TIOCMSET, TIOCMBIS, TIOCMBIC, TIOCSLCKTRMIOS, TIOCPKT, TIOCSIG,
    FIOSETOWN, SIOCSPGRP,
};
// What it asks of a descriptor: whether it is a terminal (the C library's streams ask).
constexpr unsigned long kIoctlAllowed[] = {TCGETS};

// Descriptor flags, and its status flags (non-blocking).
constexpr int kFcntlAllowed[] = {F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD_CLOEXEC};
// A descriptor's owner is signalled as its events come, for it; a lease holds another process
// opening the file to write for 45 s; a pipe's size is kernel memory the shell's pipe would hold.
constexpr int kFcntlRefused[] = {F_SETOWN, F_SETOWN_EX, F_SETSIG, F_SETLEASE, F_NOTIFY, F_SETPIPE_SZ};

// Options of prctl the C library and the sanitizers' runtimes use (none in the release build).
constexpr int kPrctlAllowed[] = {
#if HUX_SANITIZED
    PR_GET_DUMPABLE, PR_SET_DUMPABLE,
#endif
    -1,
};

std::atomic<std::atomic<uint32_t>*> s_refusals{nullptr};

// A call the list does not name: refused with EPERM as the kernel would, counted where the module
// reads it, and said on standard error with its number, so that one page work needs fails tests.
void Refused(int, siginfo_t* info, void* context) {
    const int saved = errno;
    if (std::atomic<uint32_t>* refusals = s_refusals.load()) refusals->fetch_add(1, std::memory_order_relaxed);
    char line[64] = "quillview_pages: refused call ";
    size_t length = std::strlen(line);
    char digits[12];
    size_t count = 0;
    for (unsigned number = unsigned(info->si_syscall); count == 0 || number > 0; number /= 10)
        digits[count++] = char('0' + number % 10);
    while (count > 0) line[length++] = digits[--count];
    line[length++] = '\n';
    [[maybe_unused]] const ssize_t wrote = write(STDERR_FILENO, line, length);
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -EPERM;
    errno = saved;
}

// The errno when the kernel has no seccomp filters, or the filter could not be made.
int FilterCalls() {
    struct sigaction refused {};
    refused.sa_sigaction = Refused;
    refused.sa_flags = SA_SIGINFO;
    sigemptyset(&refused.sa_mask);
    if (sigaction(SIGSYS, &refused, nullptr) != 0) return errno;
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_TRAP);
    if (!filter) return ENOMEM;
    // Every thread, those of a sanitizer's runtime included; a call of another architecture's
    // numbering ends the process. The calls are looked up in a tree, not one after another.
    int failed = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    failed |= seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    failed |= seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2);
    auto add = [&](const char* name, uint32_t action) {
        int call = seccomp_syscall_resolve_name(name);
        // A call newer than the system's libseccomp is still the kernel's: by its number.
        for (const NewerCall& newer : kNewerCalls)
            if (call == __NR_SCMP_ERROR && std::strcmp(newer.name, name) == 0) call = newer.number;
        if (call != __NR_SCMP_ERROR) failed |= seccomp_rule_add(filter, action, call, 0);
    };
    for (const char* name : kAllowed) add(name, SCMP_ACT_ALLOW);
    for (const char* name : kRefused) add(name, SCMP_ACT_ERRNO(EPERM));
    for (const char* name : kKilling) add(name, SCMP_ACT_KILL_PROCESS);
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    for (int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(clock_nanosleep)}) {
        for (scmp_datum_t clock : kClocksAllowed)
            failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, clock));
        failed |= seccomp_rule_add(filter, refuse, call, 1, SCMP_A0(SCMP_CMP_MASKED_EQ, kNegativeClock, kNegativeClock));
    }
    for (scmp_datum_t command : kFutexAllowed)
        failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(futex), 1,
                                   SCMP_A1(SCMP_CMP_MASKED_EQ, kFutexCommand, command));
    for (scmp_datum_t command : kFutexPriorityInheritance)
        failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(futex), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, kFutexCommand, command));
    // New mappings of its own memory or of a file, never executable (it loads no code after
    // start-up). Shared memory of no file is outside its data limit, and a mapping that grows
    // down grows past it: refused, as is any other. Huge pages come from a pool the machine's
    // programs share, and memory locked in is never given back to them.
    constexpr scmp_datum_t kMapKind = MAP_TYPE | MAP_ANONYMOUS | MAP_GROWSDOWN | MAP_HUGETLB | MAP_LOCKED;
    for (scmp_datum_t flag : {scmp_datum_t(MAP_HUGETLB), scmp_datum_t(MAP_LOCKED)})
        failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(mmap), 1, SCMP_A3(SCMP_CMP_MASKED_EQ, flag, flag));
    for (scmp_datum_t kind : {scmp_datum_t(MAP_PRIVATE), scmp_datum_t(MAP_PRIVATE | MAP_ANONYMOUS),
                              scmp_datum_t(MAP_SHARED)})
        failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 2, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0),
                                   SCMP_A3(SCMP_CMP_MASKED_EQ, kMapKind, kind));
    failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(mmap), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC));
    for (scmp_datum_t kind : {scmp_datum_t(MAP_SHARED | MAP_ANONYMOUS), scmp_datum_t(MAP_PRIVATE | MAP_GROWSDOWN),
                              scmp_datum_t(MAP_PRIVATE | MAP_ANONYMOUS | MAP_GROWSDOWN)})
        failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(mmap), 2, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0),
                                   SCMP_A3(SCMP_CMP_MASKED_EQ, kMapKind, kind));
    for (int call : {SCMP_SYS(mprotect), SCMP_SYS(pkey_mprotect)}) {
        failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
        failed |= seccomp_rule_add(filter, refuse, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC));
    }
    // Advice on its own memory: given back, or filled at once.
    for (scmp_datum_t advice : {MADV_DONTNEED, MADV_FREE, MADV_POPULATE_WRITE, MADV_HUGEPAGE, MADV_NOHUGEPAGE,
                                MADV_DONTDUMP, MADV_WILLNEED, MADV_DONTFORK})
        failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(madvise), 1, SCMP_A2(SCMP_CMP_EQ, advice));
    // Threads only, made with the flags the C library's threads use and no other (a thread made
    // with CLONE_VFORK leaves its parent waiting for good, shown as waiting on the disk); clone3's
    // flags are out of a filter's reach, and ENOSYS has the C library fall back to clone for them.
    constexpr scmp_datum_t kThreadFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SYSVSEM | CLONE_SIGHAND |
                                          CLONE_THREAD | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                               SCMP_A0(SCMP_CMP_MASKED_EQ, ~kThreadFlags | CLONE_THREAD, CLONE_THREAD));
    failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_VFORK, CLONE_VFORK));
    failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // Signals to itself only: the shell and its other processes run as the same user.
    const scmp_datum_t self = scmp_datum_t(getpid());
    for (int call : {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)}) {
        failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, SCMP_A0(SCMP_CMP_EQ, self));
        failed |= seccomp_rule_add(filter, refuse, call, 1, SCMP_A0(SCMP_CMP_NE, self));
    }
    failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(tkill), 0);
    for (int command : kFcntlAllowed)
        failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1,
                                   SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, scmp_datum_t(command)));
    for (int command : kFcntlRefused)
        failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(fcntl), 1,
                                   SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, scmp_datum_t(command)));
    for (int option : kPrctlAllowed)
        if (option >= 0)
            failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1,
                                       SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(option)));
    // Renaming itself would pass it as another program in the list of processes.
    failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));
    // Its own limits, priorities, processors and memory, never another process's: the user's
    // processes let each other set them, and Landlock holds none of them. Zero names itself.
    for (int call : {SCMP_SYS(prlimit64), SCMP_SYS(sched_setaffinity), SCMP_SYS(sched_setscheduler),
                     SCMP_SYS(sched_setparam), SCMP_SYS(sched_setattr), SCMP_SYS(migrate_pages),
                     SCMP_SYS(move_pages), SCMP_SYS(get_robust_list)})
        failed |= seccomp_rule_add(filter, refuse, call, 1, SCMP_A0(SCMP_CMP_NE, 0));
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A0(SCMP_CMP_EQ, 0));
    // Read by a thread's id as the C library tells a thread's attributes (a sanitizer's runtime
    // asks for each thread it starts); it sets nothing.
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(sched_getaffinity), 0);
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(getpriority), 2, SCMP_A0(SCMP_CMP_EQ, PRIO_PROCESS),
                               SCMP_A1(SCMP_CMP_EQ, 0));
    for (int call : {SCMP_SYS(setpriority), SCMP_SYS(ioprio_set)}) {
        const scmp_datum_t process = call == SCMP_SYS(setpriority) ? PRIO_PROCESS : 1;  // IOPRIO_WHO_PROCESS
        failed |= seccomp_rule_add(filter, refuse, call, 1, SCMP_A0(SCMP_CMP_NE, process));
        failed |= seccomp_rule_add(filter, refuse, call, 1, SCMP_A1(SCMP_CMP_NE, 0));
    }
    // Its standard error may be the user's terminal: nothing typed into it, and neither its
    // modes, its foreground nor its flow changed (each passes from a process ignoring SIGTTOU).
    for (scmp_datum_t request : kTerminalChanges)
        failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(ioctl), 1,
                                   SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, request));
    for (scmp_datum_t request : kIoctlAllowed)
        failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1,
                                   SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, request));
#if HUX_SANITIZED
    // The runtimes tell whether memory is readable by writing it into a pipe of their own (before
    // reading a type from an object's table, say); they ask for no flags.
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(pipe2), 1, SCMP_A1(SCMP_CMP_EQ, 0));
#endif
    const int loaded = failed != 0 ? EINVAL : -seccomp_load(filter);
    seccomp_release(filter);
    return loaded;
}

}  // namespace

std::vector<std::string> LibraryFolders() {
    std::vector<std::string> folders;
    for (FcStrList* list : {FcConfigGetFontDirs(nullptr), FcConfigGetConfigDirs(nullptr), FcConfigGetCacheDirs(nullptr)}) {
        if (!list) continue;
        while (FcChar8* folder = FcStrListNext(list)) folders.emplace_back(reinterpret_cast<const char*>(folder));
        FcStrListDone(list);
    }
    folders.emplace_back("/usr/share/fonts");
    folders.emplace_back("/etc/fonts");
    // iconv's modules: the folder beside the C library, and those the environment names.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&iconv_open), &info) != 0 && info.dli_fname) {
        const std::string library = info.dli_fname;
        folders.push_back(library.substr(0, library.rfind('/') + 1) + "gconv");
    }
    if (const char* path = std::getenv("GCONV_PATH")) {
        const std::string paths = path;
        for (size_t at = 0; at <= paths.size();) {
            const size_t colon = std::min(paths.find(':', at), paths.size());
            if (colon > at) folders.push_back(paths.substr(at, colon - at));
            at = colon + 1;
        }
    }
    // The C library's allocator reads it as it first gives memory back.
    folders.emplace_back("/proc/sys/vm/overcommit_memory");
    // A sanitizer's runtime reads the process's maps and memory use: its own folder (the link
    // resolved), not the other processes' environments and memory beside it.
    if (kSanitized) folders.emplace_back("/proc/self");
    return folders;
}

namespace {

// A process started by root holds every capability: reading files whatever their permissions,
// raising its own limits, signalling any process. Page work needs none of them. Nothing to do
// for a process that holds none.
void DropCapabilities() {
    for (int capability = 0; capability <= CAP_LAST_CAP; ++capability) prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    syscall(SYS_capset, &header, none);
}

}  // namespace

void CountRefusalsIn(std::atomic<uint32_t>* counter) { s_refusals = counter; }

bool Enter(const std::vector<std::string>& readable) {
    DropCapabilities();
    std::string missing;
    auto lacks = [&](const char* layer, int error) {
        missing += (missing.empty() ? "" : ", ") + std::string(layer) + " (" + std::strerror(error) + ")";
    };
    const bool noNewPrivileges = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    int files = noNewPrivileges ? RestrictFiles(readable) : errno;
    int calls = noNewPrivileges ? FilterCalls() : files;
    if (!noNewPrivileges) lacks("no new privileges", files);
    if (files != 0) lacks("Landlock", files);
    if (calls != 0) lacks("seccomp", calls);
    if (!missing.empty()) std::fprintf(stderr, "quillview_pages: pages run without %s\n", missing.c_str());
    return files == 0 || calls == 0;
}

}  // namespace EngineSandbox
