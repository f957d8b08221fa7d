/*
 * Runs a browse helper as a child process and turns its line-based answer into workgroups, servers
 * and shares. runHelper locates the helper and starts it in its own process group with only
 * descriptor 3 writing to a pipe, giving it a deadline slightly before the caller's. It reads
 * until the end line, end of file, the deadline or kMaxOutput, then stops and reaps the helper and
 * turns how it ended into an error and a message. parse checks each line's kind and field count,
 * ask joins the two steps, and browse and shares read the records, mapping an error record's errno
 * to a Windows code. Each failure returns a code together with text in *failure.
 */
#include "SmbBrowser.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace winnet {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A non-empty value names the helper's path outright; the other locations are then not tried.
constexpr const char* kHelperVariable = "WINNET_SMB_HELPER";
constexpr const char* kHelperName = "winnet-smb-browse";
// The installed helper's folder as seen from the library's (the build sets it from the
// install layout).
#ifndef WINNET_HELPER_FROM_LIBDIR
#define WINNET_HELPER_FROM_LIBDIR "../libexec/corvane"
#endif
// What a sane answer can never reach; a runaway helper is stopped there.
constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;
// The helper's own deadline comes this much before ours, so that a partial
// browse list still arrives in time (it ends itself at its deadline).
constexpr milliseconds kHelperMargin{250};

// The helper's exit statuses (see smbbrowse/main.cpp).
constexpr int kExitLibraryExit = 1;
// Only these statuses get an explanation appended in runHelper; any other non-zero status is
// reported bare.
constexpr int kExitUsage = 2;
constexpr int kExitSetup = 3;
constexpr int kExitDeadline = 4;

// Owns one descriptor and closes it on destruction or reset; -1 means none.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes the held descriptor before taking the new one, so reset(moved) in runHelper also
    // closes the low-numbered original.
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

std::string errnoText(int error) {
    return std::strerror(error);
}

// Where the library was loaded from, to find the helper beside it.
void anchor() {}

// dladdr on anchor finds the shared object that contains this code, and realpath resolves links,
// so the helper is looked for beside the real file. Any failure gives an empty string.
std::string libraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) == 0 || !info.dli_fname)
        return {};
    char* resolved = ::realpath(info.dli_fname, nullptr);
    if (!resolved)
        return {};
    std::filesystem::path path(resolved);
    std::free(resolved);
    return path.parent_path().string();
}

// The helper's path, or false with *failure saying where it was looked for.
bool locateHelper(std::string* path, std::string* failure) {
    if (const char* named = std::getenv(kHelperVariable); named && *named) {
        // access with X_OK checks that the file exists and can be executed by this process.
        if (::access(named, X_OK) == 0) {
            *path = named;
            return true;
        }
        // errno is saved before the message is built, because building strings may change it.
        const int error = errno;
        *failure = std::string("SMB browse helper ") + named +
                   (error == ENOENT ? " is missing" : " cannot be run (" + errnoText(error) + ")") +
                   " (expected it at " + named + ", as " + kHelperVariable + " names it)";
        return false;
    }
    const std::string dir = libraryDirectory();
    if (dir.empty()) {
        *failure = std::string("SMB browse helper ") + kHelperName +
                   " cannot be found: the library's own location is unknown (set " +
                   kHelperVariable + ")";
        return false;
    }
    // Where the build tree puts it, then where it is installed beside this library.
    const std::filesystem::path prefix = std::filesystem::path(dir).parent_path();
    const std::string candidates[] = {
        (prefix / "libexec" / kHelperName).string(),
        (std::filesystem::path(dir) / WINNET_HELPER_FROM_LIBDIR / kHelperName)
            .lexically_normal()
            .string()};
    for (const std::string& candidate : candidates)
        if (::access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return true;
        }
    *failure = std::string("SMB browse helper ") + kHelperName + " is missing (expected it at " +
               candidates[0] + " or " + candidates[1] + "; set " + kHelperVariable + ")";
    return false;
}

std::string signalName(int signal) {
    std::string text = std::to_string(signal);
    // sigabbrev_np may return null for an unknown signal, and then only the number is shown; 9
    // gives "9 (SIGKILL)".
    if (const char* abbrev = sigabbrev_np(signal))
        text += std::string(" (SIG") + abbrev + ")";
    return text;
}

// Whether the output ends with its end line, so nothing more is to come.
bool endsWithEndLine(const std::string& output) {
    // Without a final line feed, the last line is still incomplete.
    if (output.empty() || output.back() != '\n')
        return false;
    // Searching from size-2 skips the final line feed, so this finds the one before the last line.
    // "…\nend\tcomplete\n" starts at "end\t"; a single-line output starts at 0.
    const std::size_t start = output.rfind('\n', output.size() - 2);
    const std::size_t begin = start == std::string::npos ? 0 : start + 1;
    return output.compare(begin, 4, "end\t") == 0;
}

// Waits until the helper has ended, without reaping it (so that its process
// group cannot be reused meanwhile). False at the deadline, or when someone
// else already reaped it (*gone).
bool waitForEnd(pid_t pid, Clock::time_point deadline, bool* gone) {
    // WNOWAIT leaves the child a zombie, so its pid and process group stay reserved until
    // runHelper reaps it. Pauses start at 1 ms, double up to 20 ms and never run past the
    // deadline.
    long pauseNs = 1000000;
    for (;;) {
        siginfo_t info{};
        const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid)
            return true;
        // A failure other than EINTR, such as ECHILD, means the child can no longer be waited for.
        if (r < 0 && errno != EINTR) {
            *gone = true; // a SIGCHLD handler of the application took it
            return false;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        const long ns = std::min<long>(
            pauseNs, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
        const timespec pause{0, ns};
        ::nanosleep(&pause, nullptr);
        pauseNs = std::min(pauseNs * 2, 20000000L);
    }
}

// Whether the child is still ours to signal: not yet reaped by a SIGCHLD
// handler of the application (or by the system, when SIGCHLD is ignored).
bool stillOurs(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        // With WNOHANG this succeeds both while the child runs and once it has ended, and fails
        // only when the child is no longer waitable.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Runs the helper with `args` and collects what it writes to fd 3; *who
// names it for messages. NO_ERROR when it ended normally with status 0, else
// an error and *failure.
DWORD runHelper(const std::vector<std::string>& args, milliseconds budget, std::string* output,
                std::string* who, std::string* failure) {
    // A negative budget counts as zero. This one deadline covers locating, starting, reading and
    // waiting.
    const Clock::time_point deadline = Clock::now() + std::max(budget, milliseconds(0));
    std::string path;
    if (!locateHelper(&path, failure))
        return ERROR_NO_NETWORK;
    *who = "SMB browse helper " + path;

    int ends[2];
    // Close-on-exec keeps both ends out of other programs this process starts; the child receives
    // the write end only through the dup2 to 3 below.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        const int error = errno;
        *failure = *who + " cannot be started: no pipe for its answer (" + errnoText(error) + ")";
        return error == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_NO_NETWORK;
    }
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);
    // Below 4 the write end would be overwritten by the child's own 0-3
    // (a caller may have closed its standard streams).
    if (writeEnd.get() < 4) {
        // F_DUPFD_CLOEXEC takes the lowest free descriptor from 4 up and keeps close-on-exec on
        // it.
        const int moved = ::fcntl(writeEnd.get(), F_DUPFD_CLOEXEC, 4);
        if (moved < 0) {
            *failure = *who + " cannot be started: " + errnoText(errno);
            return ERROR_NO_NETWORK;
        }
        writeEnd.reset(moved);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        *failure = *who + " cannot be started: out of memory";
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        *failure = *who + " cannot be started: out of memory";
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Results are ORed together, so any non-zero result means some setup step failed; every such
    // case is reported as out of memory.
    int unset = posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 3);
    unset |= posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    unset |= posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    unset |= posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The caller's descriptors that lack FD_CLOEXEC are none of its business.
    unset |= posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Its own process group, so that it and anything it starts can be
    // stopped together; a clean signal state whatever the caller ignores or blocks.
    unset |= posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                       POSIX_SPAWN_SETSIGDEF);
    // A group of 0 makes the child's group id equal its pid, which is why kill(-pid) below reaches
    // the helper and anything it starts.
    unset |= posix_spawnattr_setpgroup(&attributes, 0);
    unset |= posix_spawnattr_setsigmask(&attributes, &none);
    // Every signal is reset to its default, so a signal the caller ignores is not ignored in the
    // helper either.
    unset |= posix_spawnattr_setsigdefault(&attributes, &all);
    if (unset != 0) {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        *failure = *who + " cannot be started: out of memory";
        return ERROR_NOT_ENOUGH_MEMORY;
    }

    // The helper's deadline is the budget minus the smaller of 250 ms and a quarter of the budget,
    // with a floor of 1 ms: 2000 gives 1750, 400 gives 300, and 0 gives 1.
    const auto helperBudget =
        std::max(milliseconds(1), budget - std::min(kHelperMargin, budget / 4));
    std::vector<std::string> argvText = {path, "--timeout-ms",
                                         std::to_string(helperBudget.count())};
    argvText.insert(argvText.end(), args.begin(), args.end());
    // The pointers point into argvText's strings, which stay alive until posix_spawn has returned.
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's copy of the write end is closed, so end of file arrives once the helper and
    // everything it started have closed theirs.
    writeEnd.reset();
    if (spawned != 0) {
        *failure = *who + (spawned == ENOENT ? " is missing (expected it at " + path + ")"
                                             : " cannot be started: " + errnoText(spawned));
        return spawned == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_NO_NETWORK;
    }

    bool overflow = false;
    bool whole = false; // its end line or end of file arrived
    int readError = 0;
    char chunk[65536];
    while (!whole && !overflow) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            break;
        pollfd ready{readEnd.get(), POLLIN, 0};
        // Waits for the remaining time, rounded up to whole milliseconds and capped at INT_MAX. A
        // timeout or EINTR loops back to the deadline check.
        const auto waitMs = std::chrono::ceil<milliseconds>(left).count();
        const int n = ::poll(&ready, 1, static_cast<int>(std::min<long long>(waitMs, INT_MAX)));
        if (n < 0 && errno != EINTR) {
            readError = errno;
            break;
        }
        if (n <= 0)
            continue;
        const ssize_t got = ::read(readEnd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            readError = errno;
            break;
        }
        if (got == 0) {
            whole = true;
            break;
        }
        // Checked before appending, so *output never grows past kMaxOutput.
        if (output->size() + static_cast<std::size_t>(got) > kMaxOutput) {
            overflow = true;
            break;
        }
        output->append(chunk, static_cast<std::size_t>(got));
        // Anything it started may still hold the pipe open: the end line is enough.
        whole = endsWithEndLine(*output);
    }
    readEnd.reset();

    bool gone = false;
    // Only a complete answer is waited for; otherwise the helper is stopped at once. ended is also
    // false when the deadline passes during the wait.
    const bool ended = whole && !overflow && waitForEnd(pid, deadline, &gone);
    if (!ended && !gone)
        gone = !stillOurs(pid);
    if (!gone) {
        // Before reaping: until then its process group cannot belong to anyone else.
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    // After SIGKILL or a normal end, this blocking wait returns promptly. When the child was
    // reaped elsewhere, no status is known, and the output is judged by parse alone.
    int status = 0;
    bool haveStatus = false;
    if (!gone) {
        for (;;) {
            const pid_t r = ::waitpid(pid, &status, 0);
            if (r == pid) {
                haveStatus = true;
                break;
            }
            if (r < 0 && errno != EINTR)
                break;
        }
    }

    // The checks run in order: overflow, read error, timeout, signal, then non-zero exit.
    if (overflow) {
        *failure =
            *who + " wrote more than " + std::to_string(kMaxOutput >> 20) + " MiB and was stopped";
        return ERROR_NO_NETWORK;
    }
    if (readError != 0) {
        *failure = *who + "'s answer could not be read (" + errnoText(readError) + ")";
        return ERROR_NO_NETWORK;
    }
    // whole tells apart a helper that answered but did not exit and one that gave nothing in time.
    if (!ended && !gone) {
        *failure = *who +
                   (whole ? " answered but did not end within " : " gave no answer within ") +
                   std::to_string(budget.count()) + " ms and was stopped";
        return ERROR_NO_NETWORK;
    }
    // Only a helper that ended before the kill gets here, so this signal is one it received on its
    // own.
    if (haveStatus && WIFSIGNALED(status)) {
        *failure = *who + " ended by signal " + signalName(WTERMSIG(status));
        return ERROR_NO_NETWORK;
    }
    if (haveStatus && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        const int code = WEXITSTATUS(status);
        *failure = *who + " exited with status " + std::to_string(code);
        switch (code) {
        case kExitLibraryExit:
            *failure += " (no network interface is up?)";
            break;
        case kExitUsage:
            *failure += " (it did not accept its arguments, or found no descriptor 3 to answer on)";
            break;
        case kExitSetup:
            *failure += " (libsmbclient could not be set up)";
            break;
        case kExitDeadline:
            *failure += " (no answer within its own deadline of " +
                        std::to_string(helperBudget.count()) + " ms)";
            break;
        default:
            break;
        }
        return ERROR_NO_NETWORK;
    }
    return NO_ERROR;
}

// One line of the answer, its fields unescaped.
struct Line {
    std::string kind;
    std::vector<std::string> fields;
};

// Appends to *out without clearing it. It accepts \\, \t, \n, \r and \xHH with two hex digits, so
// "a\\tb" gives a, a tab and b; a trailing backslash or any other escape fails.
bool unescape(std::string_view text, std::string* out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case '\\':
            *out += '\\';
            break;
        case 't':
            *out += '\t';
            break;
        case 'n':
            *out += '\n';
            break;
        case 'r':
            *out += '\r';
            break;
        case 'x': {
            unsigned value = 0;
            // Both hex digits must exist and both must be consumed by from_chars.
            if (i + 2 >= text.size() ||
                std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr !=
                    text.data() + i + 3)
                return false;
            *out += static_cast<char>(value);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Splits the answer into lines and checks each against the field counts the
// kinds take; the last must be the end line. False with *problem otherwise.
bool parse(const std::string& output, std::vector<Line>* lines, std::string* problem) {
    // The counts exclude the kind itself, so "server\t0\tname\tcomment" has 3 fields.
    static constexpr struct {
        std::string_view kind;
        std::size_t fields;
    } kKinds[] = {{"workgroup", 2}, {"server", 3}, {"share", 3}, {"error", 2}, {"end", 1}};
    std::size_t pos = 0;
    std::size_t number = 0;
    while (pos < output.size()) {
        ++number;
        const std::size_t eol = output.find('\n', pos);
        // Every line must end with a line feed, including the last.
        if (eol == std::string::npos) {
            *problem = "line " + std::to_string(number) + " is cut off (expected a line feed)";
            return false;
        }
        const std::string_view text(output.data() + pos, eol - pos);
        pos = eol + 1;
        Line line;
        std::size_t start = 0;
        for (;;) {
            // Splits at every tab. An empty line gives an empty kind, which fails the lookup
            // below; empty fields are allowed.
            const std::size_t tab = std::min(text.find('\t', start), text.size());
            std::string field;
            if (!unescape(text.substr(start, tab - start), &field)) {
                *problem = "line " + std::to_string(number) + " has a bad escape";
                return false;
            }
            if (start == 0)
                line.kind = std::move(field);
            else
                line.fields.push_back(std::move(field));
            if (tab == text.size())
                break;
            start = tab + 1;
        }
        const auto known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                        [&](const auto& k) { return k.kind == line.kind; });
        if (known == std::end(kKinds) || known->fields != line.fields.size()) {
            *problem = "line " + std::to_string(number) +
                       " is not a record (expected workgroup, server, share, error or end with "
                       "its fields)";
            return false;
        }
        // The end line must be the last one; anything after it fails.
        if (line.kind == "end" && pos != output.size()) {
            *problem = "line " + std::to_string(number + 1) + " follows the end line";
            return false;
        }
        lines->push_back(std::move(line));
    }
    // Empty output fails here too.
    if (lines->empty() || lines->back().kind != "end") {
        *problem = "it ends without its end line (cut off?)";
        return false;
    }
    return true;
}

bool toNumber(const std::string& text, std::size_t* value) {
    // The whole text must be decimal digits; a sign, spaces or trailing characters fail.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Runs the helper and parses its answer; *lines ends with its end line.
DWORD ask(const std::vector<std::string>& args, milliseconds budget, std::vector<Line>* lines,
          std::string* who, std::string* failure) {
    std::string output;
    if (const DWORD error = runHelper(args, budget, &output, who, failure); error != NO_ERROR)
        return error;
    std::string problem;
    if (!parse(output, lines, &problem)) {
        *failure = *who + " gave malformed output: " + problem;
        return ERROR_NO_NETWORK;
    }
    return NO_ERROR;
}

// As libsmbclient's errno for a server or share that could not be listed.
DWORD errorFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOENT:
    case ENODEV:
    case EINVAL:
        return ERROR_BAD_NET_NAME;
    default:
        return ERROR_BAD_NETPATH;
    }
}

int errnoField(const std::string& text) {
    std::size_t value = 0;
    // Unparsable or out-of-range text gives 0, which the callers' switches treat as an unknown
    // errno.
    return toNumber(text, &value) && value <= INT_MAX ? static_cast<int>(value) : 0;
}

} // namespace

DWORD SmbBrowser::browse(milliseconds budget, std::vector<Workgroup>* workgroups,
                         std::string* failure) {
    std::vector<Line> lines;
    std::string who;
    if (const DWORD error = ask({"browse"}, budget, &lines, &who, failure); error != NO_ERROR)
        return error;
    std::vector<Workgroup> found;
    for (const Line& line : lines) {
        if (line.kind == "workgroup") {
            // The first two fields go to the Workgroup in order, with no servers yet.
            found.push_back({line.fields[0], line.fields[1], {}});
        } else if (line.kind == "server") {
            std::size_t index = 0;
            // A server's first field is the position of its workgroup in the listing, so
            // "server\t1\t…" belongs to the second workgroup line, which must come first.
            if (!toNumber(line.fields[0], &index) || index >= found.size()) {
                *failure = who + " gave malformed output: a server of workgroup " + line.fields[0] +
                           ", which it did not list";
                return ERROR_NO_NETWORK;
            }
            found[index].servers.push_back({line.fields[1], line.fields[2]});
        } else if (line.kind == "error") {
            const int error = errnoField(line.fields[0]);
            // For these errnos the call succeeds and appends nothing, including any workgroups
            // read before the error line.
            switch (error) {
            case ENOENT:
            case ENODEV:
            case EHOSTUNREACH:
            case ENETUNREACH:
            case ECONNREFUSED:
            case ETIMEDOUT:
                return NO_ERROR; // no browse master answered: an empty network
            case EACCES:
            case EPERM:
            case ENOMEM:
                *failure = "the SMB browse list cannot be read: " + line.fields[1];
                return errorFromErrno(error);
            default:
                *failure = "the SMB browse list cannot be read: " + line.fields[1] + " (errno " +
                           line.fields[0] + ")";
                return ERROR_NO_NETWORK;
            }
        } else if (line.kind == "end") {
            // "deadline": it stopped itself after the workgroups; those whose
            // servers it had not listed yet keep none.
            if (line.fields[0] != "complete" && line.fields[0] != "deadline") {
                *failure = who + " gave malformed output: an end line of '" + line.fields[0] +
                           "' (expected complete or deadline)";
                return ERROR_NO_NETWORK;
            }
        } else {
            *failure =
                who + " gave malformed output: a " + line.kind + " record in the browse list";
            return ERROR_NO_NETWORK;
        }
    }
    // Appended only after every line has been read, so on any failure *workgroups is left as it
    // was.
    workgroups->insert(workgroups->end(), std::make_move_iterator(found.begin()),
                       std::make_move_iterator(found.end()));
    return NO_ERROR;
}

DWORD SmbBrowser::shares(std::string_view server, milliseconds budget, std::vector<Share>* shares,
                         std::string* failure) {
    std::vector<Line> lines;
    std::string who;
    if (const DWORD error = ask({"shares", std::string(server)}, budget, &lines, &who, failure);
        error != NO_ERROR)
        return error;
    std::vector<Share> found;
    for (const Line& line : lines) {
        if (line.kind == "share") {
            const std::string& kind = line.fields[0];
            // Only disk and printer shares are kept; the last field marks a printer.
            if ((kind != "disk" && kind != "printer") || line.fields[1].ends_with('$'))
                continue; // IPC$ and the administrative and hidden shares are not browsed
            found.push_back({line.fields[1], line.fields[2], kind == "printer"});
        } else if (line.kind == "error") {
            *failure =
                "the shares of " + std::string(server) + " cannot be listed: " + line.fields[1];
            // The first field is the errno, mapped as for a server or share that could not be
            // listed.
            return errorFromErrno(errnoField(line.fields[0]));
        } else if (line.kind == "end") {
            // Unlike browse, a share listing accepts only "complete", so a helper that stopped at
            // its own deadline fails the listing.
            if (line.fields[0] != "complete") {
                *failure = who + " gave malformed output: an end line of '" + line.fields[0] +
                           "' in a share listing (expected complete)";
                return ERROR_NO_NETWORK;
            }
        } else {
            *failure =
                who + " gave malformed output: a " + line.kind + " record in a share listing";
            return ERROR_NO_NETWORK;
        }
    }
    // Appended only once every line has passed, as in browse.
    shares->insert(shares->end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
    return NO_ERROR;
}

} // namespace winnet
