#include "platform/crash_signals.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxModules = 256;
constexpr size_t kAltStackBytes = 256 * 1024;
constexpr int kCaptureFrames = 128;

struct ModuleSegment {
    uintptr_t lo, hi, base;
    char path[256];
};

PlatformCrashHandlers s_handlers = {};
std::atomic<bool> s_installed{false};
std::atomic<int> s_soft_exit_signal{0};
// Who ends the run after SIGINT or SIGTERM: nobody yet, the session on its own thread, or the signal
// thread. Exactly one of them does, so that two exits never run at once.
enum SoftExitOwner : int { kSoftExitUnclaimed, kSoftExitSession, kSoftExitSignalThread };
std::atomic<int> s_soft_exit_owner{kSoftExitUnclaimed};
// Counted by every poll of the session's thread (a release) and read by the signal thread's own end (an
// acquire) before its handlers run: they see what the session did up to its last poll.
std::atomic<unsigned> s_session_polls{0};
constexpr int kSoftExitGraceMs = 5000;
pthread_t s_main_thread;
uintptr_t s_main_stack_lo = 0, s_main_stack_hi = 0;
uintptr_t s_exe_base = 0, s_exe_lo = 0, s_exe_hi = 0;
ModuleSegment s_modules[kMaxModules];
std::atomic<int> s_module_count{0};
alignas(16) unsigned char s_alt_stack[kAltStackBytes];

// The stack capture: the target thread's handler fills the frames and raises the done flag.
int s_capture_signal = 0;
pthread_t s_capture_thread;
std::atomic<bool> s_capture_ready{false};
void* s_capture_frames[kCaptureFrames];
std::atomic<int> s_capture_count{0};
std::atomic<int> s_capture_state{0};  // 0 idle, 1 requested, 2 done

int collect_segment(struct dl_phdr_info* info, size_t, void*)
{
    const bool executable = info->dlpi_name == nullptr || info->dlpi_name[0] == 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X))
            continue;
        uintptr_t lo = info->dlpi_addr + ph.p_vaddr, hi = lo + ph.p_memsz;
        if (executable && s_exe_lo == 0) {
            s_exe_base = info->dlpi_addr;
            s_exe_lo = lo;
            s_exe_hi = hi;
        }
        int n = s_module_count.load(std::memory_order_relaxed);
        if (n >= kMaxModules)
            return 0;
        ModuleSegment& m = s_modules[n];
        m.lo = lo;
        m.hi = hi;
        m.base = info->dlpi_addr;
        const char* name = info->dlpi_name ? info->dlpi_name : "";
        size_t len = std::strlen(name);
        if (len >= sizeof m.path)
            len = sizeof m.path - 1;
        std::memcpy(m.path, name, len);
        m.path[len] = 0;
        s_module_count.store(n + 1, std::memory_order_release);
    }
    return 0;
}

void fill_fault(PlatformFault* f, const siginfo_t* info, const ucontext_t* uc)
{
    std::memset(f, 0, sizeof *f);
    f->signal = info->si_signo;
    f->code = info->si_code;
    f->address = reinterpret_cast<uintptr_t>(info->si_addr);
    f->access = -1;
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    f->pc = static_cast<uintptr_t>(g[REG_RIP]);
    f->sp = static_cast<uintptr_t>(g[REG_RSP]);
    f->rax = static_cast<uintptr_t>(g[REG_RAX]);
    f->rcx = static_cast<uintptr_t>(g[REG_RCX]);
    f->rdx = static_cast<uintptr_t>(g[REG_RDX]);
    f->r8 = static_cast<uintptr_t>(g[REG_R8]);
    f->r9 = static_cast<uintptr_t>(g[REG_R9]);
    if (info->si_signo == SIGSEGV) {
        // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
        const greg_t err = g[REG_ERR];
        f->access = (err & 16) ? 2 : (err & 2) ? 1 : 0;
    }
#else
    (void)uc;
#endif
}

void fatal_handler(int sig, siginfo_t* info, void* context)
{
    PlatformFault fault;
    const bool has_fault = sig != SIGABRT;
    if (has_fault)
        fill_fault(&fault, info, static_cast<const ucontext_t*>(context));
    if (s_handlers.fatal)
        s_handlers.fatal(sig, has_fault ? &fault : nullptr);
    // The default action ends the process once this handler returns: the signal is blocked until then.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    if (sig == SIGABRT || info->si_code <= 0)
        raise(sig);
}

void capture_handler(int, siginfo_t*, void*)
{
    if (s_capture_state.load() != 1)
        return;
    s_capture_count.store(backtrace(s_capture_frames, kCaptureFrames));
    s_capture_state.store(2);
}

// The end of a run whose session does not end it: the exit handlers' flushes registered for a quick exit
// (the cards, the settings) run, the static objects are left alone, because the session's thread may
// still be using them, and the process ends with 0.
[[noreturn]] void soft_exit_now()
{
    (void)s_session_polls.load(std::memory_order_acquire);
    std::fflush(nullptr);
    std::quick_exit(0);
}

int next_soft_signal(const sigset_t& set)
{
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    return sig;
}

void soft_exit_thread(sigset_t set)
{
    const int sig = next_soft_signal(set);
    if (s_handlers.soft_exit)
        s_handlers.soft_exit(sig);
    s_soft_exit_signal.store(sig, std::memory_order_release);
    for (int waited = 0; waited < kSoftExitGraceMs; waited += 10) {
        if (s_soft_exit_owner.load() == kSoftExitSession)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int unclaimed = kSoftExitUnclaimed;
    if (s_soft_exit_owner.compare_exchange_strong(unclaimed, kSoftExitSignalThread))
        soft_exit_now();
    // The session ends the run; a further signal is a user who will not wait for that end.
    next_soft_signal(set);
    soft_exit_now();
}

}  // namespace

bool platform_crash_install(const PlatformCrashHandlers* handlers)
{
    bool expected = false;
    if (!s_installed.compare_exchange_strong(expected, true))
        return true;
    s_handlers = handlers ? *handlers : PlatformCrashHandlers{};
    s_main_thread = pthread_self();
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            s_main_stack_lo = reinterpret_cast<uintptr_t>(addr);
            s_main_stack_hi = s_main_stack_lo + size;
        }
        pthread_attr_destroy(&attr);
    }
    platform_modules_refresh();
    // backtrace loads its unwinder on first use, which must not happen inside a signal handler.
    void* warm[2];
    backtrace(warm, 2);

    bool ok = true;
    stack_t ss;
    ss.ss_sp = s_alt_stack;
    ss.ss_size = sizeof s_alt_stack;
    ss.ss_flags = 0;
    ok &= sigaltstack(&ss, nullptr) == 0;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = fatal_handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals)
        ok &= sigaction(sig, &sa, nullptr) == 0;

    sigset_t soft;
    sigemptyset(&soft);
    sigaddset(&soft, SIGINT);
    sigaddset(&soft, SIGTERM);
    ok &= pthread_sigmask(SIG_BLOCK, &soft, nullptr) == 0;
    try {
        std::thread(soft_exit_thread, soft).detach();
    } catch (...) {
        ok = false;
    }
    return ok;
}

// Acquire: whoever sees the signal also sees what the soft-exit handler wrote before it was published.
int platform_soft_exit_pending() { return s_soft_exit_signal.load(std::memory_order_acquire); }

int platform_soft_exit_claim()
{
    s_session_polls.fetch_add(1, std::memory_order_release);
    const int sig = platform_soft_exit_pending();
    if (sig == 0)
        return 0;
    int owner = kSoftExitUnclaimed;
    if (s_soft_exit_owner.compare_exchange_strong(owner, kSoftExitSession) || owner == kSoftExitSession)
        return sig;
    // The signal thread is ending the process already: this thread must not run on under its exit.
    for (;;)
        pause();
}

void platform_end_now(int code)
{
    int owner = kSoftExitUnclaimed;
    if (!s_soft_exit_owner.compare_exchange_strong(owner, kSoftExitSession) && owner != kSoftExitSession) {
        for (;;)
            pause();
    }
    s_session_polls.fetch_add(1, std::memory_order_release);
    std::fflush(nullptr);
    std::quick_exit(code);
}

bool platform_crash_on_installing_thread()
{
    return s_installed.load() && pthread_equal(pthread_self(), s_main_thread);
}

void platform_executable_text(uintptr_t* base, uintptr_t* lo, uintptr_t* hi)
{
    if (s_exe_lo == 0)
        platform_modules_refresh();
    *base = s_exe_base;
    *lo = s_exe_lo;
    *hi = s_exe_hi;
}

void platform_modules_refresh()
{
    s_module_count.store(0);
    s_exe_base = s_exe_lo = s_exe_hi = 0;
    dl_iterate_phdr(collect_segment, nullptr);
}

bool platform_module_of(uintptr_t address, const char** path, uintptr_t* base)
{
    const int n = s_module_count.load(std::memory_order_acquire);
    for (int i = 0; i < n; i++) {
        if (address >= s_modules[i].lo && address < s_modules[i].hi) {
            *path = s_modules[i].path;
            *base = s_modules[i].base;
            return true;
        }
    }
    return false;
}

void platform_main_stack(uintptr_t* limit, uintptr_t* base)
{
    *limit = s_main_stack_lo;
    *base = s_main_stack_hi;
}

bool platform_stack_capture_init()
{
    if (s_capture_ready.load())
        return true;
    void* warm[2];
    backtrace(warm, 2);  // loads the unwinder here rather than in the signal handler
    s_capture_signal = SIGRTMIN + 3;
    struct sigaction cap;
    std::memset(&cap, 0, sizeof cap);
    cap.sa_sigaction = capture_handler;
    cap.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&cap.sa_mask);
    if (sigaction(s_capture_signal, &cap, nullptr) != 0)
        return false;
    s_capture_thread = pthread_self();
    s_capture_ready.store(true);
    return true;
}

bool platform_on_captured_thread() { return s_capture_ready.load() && pthread_equal(pthread_self(), s_capture_thread); }

int platform_capture_main_stack(void** frames, int max_frames, int timeout_ms)
{
    if (!s_capture_ready.load() || pthread_equal(pthread_self(), s_capture_thread))
        return 0;
    int idle = 0;
    if (!s_capture_state.compare_exchange_strong(idle, 1))
        return 0;
    s_capture_count.store(0);
    if (pthread_kill(s_capture_thread, s_capture_signal) != 0) {
        s_capture_state.store(0);
        return 0;
    }
    for (int waited = 0; s_capture_state.load() != 2; waited++) {
        if (waited >= timeout_ms) {
            // The thread did not answer; a late answer finds the state reset and records nothing.
            s_capture_state.store(0);
            return 0;
        }
        struct timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
    int n = s_capture_count.load();
    if (n > max_frames)
        n = max_frames;
    std::memcpy(frames, s_capture_frames, static_cast<size_t>(n) * sizeof(void*));
    s_capture_state.store(0);
    return n;
}

bool platform_symbolize(void* address, PlatformSymbol* out)
{
    Dl_info info;
    std::memset(out, 0, sizeof *out);
    out->symbol = "";
    out->module = "";
    if (dladdr(address, &info) == 0)
        return false;
    if (info.dli_sname) {
        out->symbol = info.dli_sname;
        out->displacement = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr);
    }
    if (info.dli_fname) {
        out->module = info.dli_fname;
        out->module_base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    }
    return true;
}

bool platform_signal_safe_replace(const char* path, const char* data, size_t size)
{
    static std::atomic<unsigned> s_serial{0};
    char temp[4096];
    size_t len = std::strlen(path);
    if (len + 40 >= sizeof temp)
        return false;
    std::memcpy(temp, path, len);
    // ".<pid>.<serial>.tmp", formatted without the allocating printf family.
    char digits[32];
    auto append_number = [&](unsigned long v) {
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        temp[len++] = '.';
        while (n)
            temp[len++] = digits[--n];
    };
    append_number(static_cast<unsigned long>(getpid()));
    append_number(s_serial.fetch_add(1));
    std::memcpy(temp + len, ".tmp", 5);
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    ok &= fsync(fd) == 0;
    ok &= close(fd) == 0;
    if (ok && rename(temp, path) == 0)
        return true;
    unlink(temp);
    return false;
}

namespace {

constexpr int kPruneKeptMax = 32;

// Calls `visit` with each regular file's name directly in the folder open at `fd`, from its start. Reads
// the entries with getdents64 into a buffer on the stack: the directory stream calls allocate.
template <typename Visit>
bool for_each_regular_file(int fd, Visit visit)
{
    if (lseek(fd, 0, SEEK_SET) != 0)
        return false;
    alignas(8) char buffer[4096];
    for (;;) {
        const ssize_t n = getdents64(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            bool regular = entry->d_type == DT_REG;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st;
                regular = fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
            }
            if (regular)
                visit(entry->d_name);
        }
    }
}

}  // namespace

int platform_signal_safe_prune(const char* folder, int keep, bool (*matches)(const char* name, const void* context),
                               bool (*older)(const char* a, const char* b), const void* context)
{
    if (!folder || !matches || !older || keep < 0 || keep > kPruneKeptMax)
        return -1;
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // First the `keep` newest names, newest first; a name fits, as no file name is longer than NAME_MAX.
    char kept[kPruneKeptMax][NAME_MAX + 1];
    int held = 0, seen = 0;
    bool ok = for_each_regular_file(fd, [&](const char* name) {
        if (!matches(name, context) || std::strlen(name) > NAME_MAX)
            return;
        seen++;
        if (keep == 0 || (held == keep && !older(kept[held - 1], name)))
            return;
        int at = held < keep ? held++ : keep - 1;
        for (; at > 0 && older(kept[at - 1], name); at--)
            std::memcpy(kept[at], kept[at - 1], sizeof kept[at]);
        std::strcpy(kept[at], name);
    });
    // Then every accepted name older than the oldest of those goes.
    int removed = 0;
    if (ok && seen > keep)
        ok = for_each_regular_file(fd, [&](const char* name) {
            if (matches(name, context) && (keep == 0 || older(name, kept[keep - 1])) && unlinkat(fd, name, 0) == 0)
                removed++;
        });
    close(fd);
    return ok ? removed : -1;
}
