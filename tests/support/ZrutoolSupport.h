// Helpers for the tests that drive the built host tools (zrutool,
// setzru-sim) through their command lines: a scratch directory, file
// reading and writing, and a runner that captures exit code, standard
// output and standard error.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ByteFixtures.h"

namespace tooltest {

using fixtures::Bytes;
namespace fs = std::filesystem;

inline fs::path ToolPath(const std::string& name) { return fs::path(SETZRU_BINARY_DIR) / name; }

// A fresh directory, removed at the end of the test unless
// SETZRU_KEEP_SCRATCH is set.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "setzru-tooltest-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) std::abort();
        path_ = name.data();
    }
    ~ScratchDir() {
        if (std::getenv("SETZRU_KEEP_SCRATCH") == nullptr) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

inline Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

inline std::string ReadText(const fs::path& path) {
    Bytes b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

inline void WriteBytes(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

// How many entries a directory holds (a temporary file left behind counts).
inline size_t EntryCount(const fs::path& dir) {
    return (size_t)std::distance(fs::directory_iterator(dir), fs::directory_iterator());
}

inline uint32_t Le32(const Bytes& b, size_t at) {
    return (uint32_t)b.at(at) | ((uint32_t)b.at(at + 1) << 8) | ((uint32_t)b.at(at + 2) << 16) |
           ((uint32_t)b.at(at + 3) << 24);
}
using fixtures::PutLe16;
using fixtures::PutLe32;
using fixtures::PutText;

struct RunResult {
    int exitCode = -1;  // -1: killed by a signal
    int signal = 0;     // the signal that ended the tool, or 0
    bool timedOut = false;
    std::string out, err;
    std::string Describe() const {
        std::string how = timedOut      ? "timed out (killed)"
                          : signal != 0 ? "killed by signal " + std::to_string(signal)
                                        : "exit " + std::to_string(exitCode);
        return how + "\n--- stdout:\n" + out + "--- stderr:\n" + err;
    }
};

// What a run may have in place of the defaults: standard input from a file,
// standard output sent to a
// file instead of captured (a device such as /dev/full), and a limit on the
// size of every file the tool writes, which fails a write past it the way a
// full disk does (EFBIG; SIGXFSZ is ignored).
// A run that passes timeoutSeconds is killed and fails as timed out, so
// that a tool which hangs fails its test instead of stopping the suite.
// whileRunning, when given, is called with the tool's process id as soon as
// it runs, and the run is waited for when it returns (a test that sends the
// tool a signal).
struct RunSetup {
    std::string stdinPath;  // empty: /dev/null
    std::string stdoutPath;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    int timeoutSeconds = 120;
    std::function<void(pid_t)> whileRunning = {};
    std::vector<int> ignoredSignals = {};                               // as nohup leaves SIGHUP
    std::vector<std::pair<std::string, std::string>> environment = {};  // set on top of the test's
};

// Waits for the process up to seconds; false, with the process killed and
// reaped, when it had not ended by then.
inline bool WaitWithin(pid_t pid, int seconds, int* status) {
    int fd = (int)syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        struct pollfd p = {fd, POLLIN, 0};
        int ready;
        do ready = poll(&p, 1, seconds * 1000);
        while (ready < 0 && errno == EINTR);
        close(fd);
        if (ready == 0) kill(pid, SIGKILL);
        waitpid(pid, status, 0);
        return ready != 0;
    }
    waitpid(pid, status, 0);
    return true;
}

// Runs the tool with the arguments in directory cwd (empty: the current
// one), standard input from /dev/null.
inline RunResult Run(const fs::path& tool, const std::vector<std::string>& args, const fs::path& cwd = {},
                     const RunSetup& setup = {}) {
    char outName[] = "/tmp/setzru-tooltest-out-XXXXXX";
    char errName[] = "/tmp/setzru-tooltest-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    RunResult result;
    pid_t pid = fork();
    if (pid == 0) {
        // The tool starts with every signal at its default action and none
        // blocked, whatever the test runner inherited.
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : setup.ignoredSignals) signal(sig, SIG_IGN);
        for (const auto& [name, value] : setup.environment) setenv(name.c_str(), value.c_str(), 1);
        // A signal's default action dumps no core from a test.
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        int in = open(setup.stdinPath.empty() ? "/dev/null" : setup.stdinPath.c_str(), O_RDONLY);
        dup2(in, 0);
        int out = setup.stdoutPath.empty() ? outFd : open(setup.stdoutPath.c_str(), O_WRONLY);
        dup2(out, 1);
        dup2(errFd, 2);
        if (setup.fileSizeLimit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {setup.fileSizeLimit, setup.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<std::string> argStore;
        argStore.push_back(tool.string());
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (setup.whileRunning) setup.whileRunning(pid);
    int status = 0;
    result.timedOut = !WaitWithin(pid, setup.timeoutSeconds, &status);
    close(outFd);
    close(errFd);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) && !result.timedOut ? WTERMSIG(status) : 0;
    result.out = ReadText(outName);
    result.err = ReadText(errName);
    unlink(outName);
    unlink(errName);
    return result;
}

inline RunResult Zrutool(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    return Run(ToolPath("zrutool"), args, cwd);
}

}  // namespace tooltest
