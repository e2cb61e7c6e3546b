// The fuzz targets' runs in the suite: every harness, built with the suite's own objects, run over its
// seeds and the corpus scripts/fuzz.sh grew for it, then over mutations of them until the runs asked for
// are spent. Searching is the libFuzzer programs' job (scripts/fuzz.sh), which see coverage; these runs
// hold every input the corpora keep, and a first ring of blind mutations around them, to the harness's
// own checks, and in the sanitizer build to its memory and undefined-behaviour checks as well.
//
//   fuzz_replay <target> [-runs=N] [-seed=N] [-max_len=N] [-max_total_time=S] [-close_fd_mask=M]
//               [-artifact_prefix=P] [folder or file...]
//
// The options are libFuzzer's, as CTest and a developer pass them to a target; its others are accepted and
// left aside. A crash (a fatal signal, a sanitizer's report, an uncaught exception) writes the input to
// <artifact_prefix>crash-<hash> and names where it came from; running that file alone repeats it. So does
// an input that takes more memory than libFuzzer allows (-malloc_limit_mb for one allocation, -rss_limit_mb
// for the whole process, 2048 each unless given; 0 for none), as oom-<hash>.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz/fuzz_replay.h"

// The sanitizers' own hooks, present in the sanitizer build alone.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*)) __attribute__((weak));

namespace {

struct Options {
    long runs = -1;
    unsigned seed = 0;
    size_t max_len = 4096;
    double max_total_time = 0;
    int close_fd_mask = 0;
    size_t malloc_limit_mb = 0;  // 0: the RSS limit's
    size_t rss_limit_mb = 2048;
    std::string artifact_prefix = "./";
    std::vector<std::string> paths;
};

// What a crash reports, kept where a signal handler can reach it without allocating.
const unsigned char* s_input = nullptr;
size_t s_input_size = 0;
const char* s_input_from = "";
const char* s_target = "";
const char* s_artifact_prefix = "./";
int s_report_fd = 2;
size_t s_malloc_limit = 0;  // bytes; 0 for none

void write_text(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Safe in a signal handler: the input goes to <prefix><kind>-<its FNV-1a hash>, and the report says which.
void report(const char* kind, const char* what)
{
    static volatile sig_atomic_t reported = 0;
    if (reported || !s_input)
        return;
    reported = 1;
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < s_input_size; i++)
        hash = (hash ^ s_input[i]) * 0x100000001B3ull;
    char path[4096];
    size_t at = 0;
    for (const char* p = s_artifact_prefix; *p && at < sizeof(path) - 32; p++)
        path[at++] = *p;
    for (const char* p = kind; *p; p++)
        path[at++] = *p;
    path[at++] = '-';
    for (int shift = 60; shift >= 0; shift -= 4)
        path[at++] = "0123456789abcdef"[(hash >> shift) & 0xF];
    path[at] = '\0';
    write_text(s_report_fd, "fuzz_replay: ");
    write_text(s_report_fd, s_target);
    write_text(s_report_fd, what);
    write_text(s_report_fd, s_input_from);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        size_t done = 0;
        while (done < s_input_size) {
            const ssize_t n = write(fd, s_input + done, s_input_size - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
        write_text(s_report_fd, "; the input is in ");
        write_text(s_report_fd, path);
    }
    write_text(s_report_fd, "\n");
}

void report_crash() { report("crash", " crashed on "); }

void report_out_of_memory()
{
    report("oom", " ran out of memory on ");
    _exit(1);
}

void on_fatal_signal(int signal_number)
{
    report_crash();
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The fatal signals end the run with the input named. Under a sanitizer its report comes first and its death
// callback names the input; it handles the faults itself, so only the aborts it leaves alone come here.
void catch_crashes()
{
    static char alternate_stack[1 << 16];  // a stack overflow's handler runs here
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof(alternate_stack);
    sigaltstack(&stack, nullptr);
    std::vector<int> signals{SIGABRT, SIGILL};
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(report_crash);
    else
        signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE});
    for (int signal_number : signals) {
        struct sigaction action {};
        action.sa_handler = on_fatal_signal;
        action.sa_flags = SA_ONSTACK;
        sigaction(signal_number, &action, nullptr);
    }
}

// -close_fd_mask: 1 silences the harness's standard output, 2 its standard error; the replay's own lines and
// a sanitizer's report still reach the standard error it was started with.
void close_fds(int mask)
{
    if (!(mask & 3))
        return;
    if (mask & 2) {
        s_report_fd = dup(2);
        if (__sanitizer_set_report_fd)
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(s_report_fd)));
    }
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0)
        return;
    if (mask & 1)
        dup2(null_fd, 1);
    if (mask & 2)
        dup2(null_fd, 2);
    close(null_fd);
}

void check_allocation(size_t size)
{
    if (s_malloc_limit && size > s_malloc_limit && s_input) {
        char line[96];
        std::snprintf(line, sizeof(line), "fuzz_replay: one allocation of %zu bytes\n", size);
        write_text(s_report_fd, line);
        report_out_of_memory();
    }
}

void on_sanitizer_malloc(const volatile void*, size_t size) { check_allocation(size); }

// libFuzzer's memory limits. A sanitizer reports every allocation to its hook; the suite's own build checks
// those that go through operator new (below), which is what the parsers' containers take.
void limit_memory(const Options& options)
{
    const size_t malloc_mb = options.malloc_limit_mb ? options.malloc_limit_mb : options.rss_limit_mb;
    s_malloc_limit = malloc_mb << 20;
    if (s_malloc_limit && __sanitizer_install_malloc_and_free_hooks)
        __sanitizer_install_malloc_and_free_hooks(on_sanitizer_malloc, nullptr);
    if (!options.rss_limit_mb)
        return;
    const size_t limit = options.rss_limit_mb << 20;
    std::thread([limit] {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            unsigned long size = 0, resident = 0;
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%lu %lu", &size, &resident) != 2)
                    resident = 0;
                std::fclose(f);
            }
            if (resident * page > limit) {
                write_text(s_report_fd, "fuzz_replay: the resident size passed -rss_limit_mb\n");
                report_out_of_memory();
            }
        }
    }).detach();
}

bool parse_options(int argc, char** argv, Options& options)
{
    for (int i = 2; i < argc; i++) {
        const std::string_view arg = argv[i];
        const size_t equals = arg.find('=');
        if (arg.size() < 2 || arg[0] != '-' || equals == std::string_view::npos) {
            options.paths.emplace_back(arg);
            continue;
        }
        const std::string key(arg.substr(1, equals - 1));
        const std::string value(arg.substr(equals + 1));
        char* end = nullptr;
        if (key == "artifact_prefix") {
            options.artifact_prefix = value;
            continue;
        }
        if (key == "runs")
            options.runs = std::strtol(value.c_str(), &end, 10);
        else if (key == "seed")
            options.seed = static_cast<unsigned>(std::strtoul(value.c_str(), &end, 10));
        else if (key == "max_len")
            options.max_len = std::strtoul(value.c_str(), &end, 10);
        else if (key == "max_total_time")
            options.max_total_time = std::strtod(value.c_str(), &end);
        else if (key == "close_fd_mask")
            options.close_fd_mask = static_cast<int>(std::strtol(value.c_str(), &end, 10));
        else if (key == "malloc_limit_mb")
            options.malloc_limit_mb = std::strtoul(value.c_str(), &end, 10);
        else if (key == "rss_limit_mb")
            options.rss_limit_mb = std::strtoul(value.c_str(), &end, 10);
        else
            continue;  // one of libFuzzer's options that a replay has no use for
        if (value.empty() || *end != '\0') {
            std::fprintf(stderr, "fuzz_replay: -%s takes a number, not '%s'\n", key.c_str(), value.c_str());
            return false;
        }
    }
    return true;
}

struct Input {
    std::string from;
    std::vector<unsigned char> bytes;
};

// The files of the folders (their sub-folders too) in name order, and the files named, each cut to max_len
// as libFuzzer cuts them.
bool read_corpora(const Options& options, std::vector<Input>& inputs)
{
    for (const std::string& path : options.paths) {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec))
                if (entry.is_regular_file(ec))
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else if (std::filesystem::is_regular_file(path, ec)) {
            files.emplace_back(path);
        } else {
            std::fprintf(stderr, "fuzz_replay: no such folder or file: %s\n", path.c_str());
            return false;
        }
        for (const std::filesystem::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            Input input{file.string(), {std::istreambuf_iterator<char>(in), {}}};
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "fuzz_replay: cannot read %s\n", input.from.c_str());
                return false;
            }
            if (input.bytes.size() > options.max_len)
                input.bytes.resize(options.max_len);
            inputs.push_back(std::move(input));
        }
    }
    if (inputs.empty())
        inputs.push_back({"the empty input", {}});
    return true;
}

// One to eight of the plain mutations a fuzzer starts with: a bit flipped, a byte or a word set to a
// boundary value, bytes erased, random bytes inserted, a piece of another input of the corpora copied in.
std::vector<unsigned char> mutate(std::mt19937& rng, const std::vector<Input>& corpus, std::vector<unsigned char> data,
                                  size_t max_len)
{
    auto below = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    static constexpr unsigned char kBytes[] = {0, 1, 0x7F, 0x80, 0xFF};
    static constexpr uint32_t kWords[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u};
    const size_t count = 1 + below(8);
    for (size_t i = 0; i < count; i++) {
        const size_t choice = below(6);
        if (choice == 0 && !data.empty()) {
            data[below(data.size())] ^= static_cast<unsigned char>(1u << below(8));
        } else if (choice == 1 && !data.empty()) {
            const size_t pick = below(std::size(kBytes) + 1);
            data[below(data.size())] = pick < std::size(kBytes) ? kBytes[pick] : static_cast<unsigned char>(rng());
        } else if (choice == 2 && !data.empty()) {
            const size_t at = below(data.size());
            data.erase(data.begin() + at, data.begin() + std::min(data.size(), at + 1 + below(64)));
        } else if (choice == 3) {
            const size_t at = below(data.size() + 1);
            std::vector<unsigned char> bytes(1 + below(16));
            for (unsigned char& b : bytes)
                b = static_cast<unsigned char>(rng());
            data.insert(data.begin() + at, bytes.begin(), bytes.end());
        } else if (choice == 4 && !data.empty()) {
            const size_t pick = below(std::size(kWords) + 1);
            const uint32_t word = pick < std::size(kWords) ? kWords[pick] : static_cast<uint32_t>(rng());
            const size_t at = below(data.size());
            for (size_t b = 0; b < 4 && at + b < data.size(); b++)
                data[at + b] = static_cast<unsigned char>(word >> (8 * b));
        } else {
            const std::vector<unsigned char>& other = corpus[below(corpus.size())].bytes;
            if (other.empty())
                continue;
            const size_t from = below(other.size());
            const size_t length = 1 + below(other.size() - from);
            const size_t at = below(data.size() + 1);
            data.insert(data.begin() + at, other.begin() + from, other.begin() + from + length);
        }
    }
    if (data.size() > max_len)
        data.resize(max_len);
    return data;
}

// The harness gets its own copy of exactly the input's size, so that a read past the end meets the
// sanitizer's guard as it would under libFuzzer.
void run_one(const FuzzReplayTarget& target, const std::vector<unsigned char>& bytes, const char* from)
{
    unsigned char* copy = new unsigned char[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), copy);
    s_input = copy;
    s_input_size = bytes.size();
    s_input_from = from;
    target.one_input(copy, bytes.size());
    s_input = nullptr;
    delete[] copy;
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// The allocations of the suite's own build, held to -malloc_limit_mb; the library's delete frees them.
void* operator new(size_t size)
{
    check_allocation(size);
    for (;;) {
        if (void* p = std::malloc(size ? size : 1))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* operator new[](size_t size) { return ::operator new(size); }
#endif

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_replay <target> [libFuzzer options] [folder or file...]\n");
        return 2;
    }
    const FuzzReplayTarget* target = nullptr;
    for (size_t i = 0; i < g_fuzz_replay_target_count; i++)
        if (std::strcmp(g_fuzz_replay_targets[i].name, argv[1]) == 0)
            target = &g_fuzz_replay_targets[i];
    if (!target) {
        std::fprintf(stderr, "fuzz_replay: no fuzz target named '%s'\n", argv[1]);
        return 2;
    }
    Options options;
    std::vector<Input> corpus;
    if (!parse_options(argc, argv, options) || !read_corpora(options, corpus))
        return 2;
    s_target = target->name;
    s_artifact_prefix = options.artifact_prefix.c_str();
    close_fds(options.close_fd_mask);
    catch_crashes();
    limit_memory(options);
    if (target->initialize)
        target->initialize(&argc, &argv);

    const auto started = std::chrono::steady_clock::now();
    auto seconds = [&started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    // Every input of the corpora runs, whatever the count; mutations fill the rest of it.
    for (const Input& input : corpus)
        run_one(*target, input.bytes, input.from.c_str());
    std::mt19937 rng(options.seed ? options.seed : std::random_device{}());
    const long mutations = std::max(0L, options.runs - static_cast<long>(corpus.size()));
    long done = 0;
    std::string from;
    for (; done < mutations || (options.runs < 0 && options.max_total_time > 0); done++) {
        if (options.max_total_time > 0 && seconds() >= options.max_total_time)
            break;
        const size_t pick = std::uniform_int_distribution<size_t>(0, corpus.size() - 1)(rng);
        from = "mutation " + std::to_string(done + 1) + " (of " + corpus[pick].from + ")";
        run_one(*target, mutate(rng, corpus, corpus[pick].bytes, options.max_len), from.c_str());
    }
    char line[256];
    std::snprintf(line, sizeof(line), "fuzz_replay: %s: %zu inputs of the corpora and %ld mutations in %.1f s\n",
                  target->name, corpus.size(), done, seconds());
    write_text(s_report_fd, line);
    return 0;
}
