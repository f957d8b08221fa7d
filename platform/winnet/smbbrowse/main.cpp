// winnet-smb-browse: reads the SMB browse list, or one server's shares,
// through libsmbclient and writes them to file descriptor 3. libwinnet runs it
// in a process of its own because libsmbclient may exit, crash, print or wait
// far past its timeout; here none of that reaches the application.
//
// Usage: winnet-smb-browse [--timeout-ms N] browse
//        winnet-smb-browse [--timeout-ms N] shares SERVER
// By hand: winnet-smb-browse browse 3>&1
//
// Output, one record per line, fields separated by a tab; in a field a
// backslash, tab, line feed, carriage return and other control bytes are
// written \\ \t \n \r \xHH:
//   workgroup NAME COMMENT            the browse list, in its order
//   server INDEX NAME COMMENT         a server of the INDEXth workgroup (from 0)
//   share KIND NAME COMMENT           KIND: disk, printer, ipc, comms or other
//   error ERRNO TEXT                  the listing itself failed
//   end complete                      the last line of a whole answer
//   end deadline                      stopped at --timeout-ms after the
//                                     workgroups; servers not listed yet are missing
// A missing end line means the output was cut off.
//
// Exit status: 0 with the answer on fd 3; 1 is libsmbclient's own exit (it
// ends the process when no network interface is up); 2 bad arguments or no fd
// 3; 3 libsmbclient could not be set up; 4 --timeout-ms passed before any
// answer; 5 nobody reads the answer any more.

#include <libsmbclient.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kOut = 3;
constexpr int kExitUsage = 2;
constexpr int kExitSetup = 3;
constexpr int kExitDeadline = 4;
constexpr int kExitNoReader = 5;
// libsmbclient's own wait for a silent server, per request.
constexpr long kRequestTimeoutMs = 2000;
// After --timeout-ms, the deadline's handler has had this long to end the process.
constexpr long kHardStopAfterMs = 500;

// Set once the workgroups are written: from then on, a deadline still leaves a
// usable (if partial) answer.
volatile sig_atomic_t answered = 0;

void onDeadline(int) {
    if (!answered)
        _exit(kExitDeadline);
    static constexpr char kLine[] = "end\tdeadline\n";
    [[maybe_unused]] const ssize_t n = write(kOut, kLine, sizeof kLine - 1);
    _exit(0);
}

// Writes a block of whole lines, with the deadline held back meanwhile, so
// that "end deadline" never lands inside a line.
void emit(const std::string& text) {
    sigset_t alarm, previous;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, &previous);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(kOut, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(kExitNoReader);
        done += static_cast<std::size_t>(n);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void appendField(std::string* line, std::string_view field) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *line += '\t';
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            *line += "\\\\";
            break;
        case '\t':
            *line += "\\t";
            break;
        case '\n':
            *line += "\\n";
            break;
        case '\r':
            *line += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                *line += "\\x";
                *line += kHex[byte >> 4];
                *line += kHex[byte & 0xF];
            } else {
                *line += c;
            }
        }
    }
}

std::string line(std::string_view kind, std::initializer_list<std::string_view> fields) {
    std::string out(kind);
    for (const std::string_view f : fields)
        appendField(&out, f);
    out += '\n';
    return out;
}

std::string urlEncoded(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

void discardLog(void*, int, const char*) {}

// Guest browsing: no user name, no password, whatever is asked.
void anonymous(SMBCCTX*, const char*, const char*, char*, int, char*, int, char*, int) {}

SMBCCTX* makeContext(long timeoutMs, bool browseList) {
    SMBCCTX* ctx = smbc_new_context();
    if (!ctx)
        return nullptr;
    smbc_setLogCallback(ctx, nullptr, discardLog);
    smbc_setDebug(ctx, 0);
    smbc_setOptionDebugToStderr(ctx, false);
    smbc_setTimeout(ctx, static_cast<int>(timeoutMs));
    smbc_setFunctionAuthDataWithContext(ctx, anonymous);
    smbc_setOptionUseKerberos(ctx, false);
    smbc_setOptionFallbackAfterKerberos(ctx, true);
    smbc_setOptionUseCCache(ctx, false);
    smbc_setOptionNoAutoAnonymousLogin(ctx, false);
    if (!smbc_init_context(ctx))
        return nullptr;
    // The browse list exists in SMB1 only. After init, which loads smb.conf,
    // so that this overrides what the file says; shares are listed over
    // whatever the file allows.
    if (browseList)
        smbc_setOptionProtocols(ctx, "NT1", "NT1");
    return ctx;
}

struct Entry {
    unsigned type;
    std::string name;
    std::string comment;
};

// 0 and the directory's entries, or the errno of the failure.
int list(SMBCCTX* ctx, const std::string& url, std::vector<Entry>* entries) {
    errno = 0;
    SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url.c_str());
    if (!dir)
        return errno ? errno : EIO;
    while (const smbc_dirent* e = smbc_getFunctionReaddir(ctx)(ctx, dir))
        entries->push_back({e->smbc_type, std::string(e->name, ::strnlen(e->name, e->namelen)),
                            std::string(e->comment ? e->comment : "",
                                        e->comment ? ::strnlen(e->comment, e->commentlen) : 0)});
    smbc_getFunctionClosedir(ctx)(ctx, dir);
    return 0;
}

std::string errorLine(int error) {
    return line("error", {std::to_string(error), std::strerror(error)});
}

void browse(SMBCCTX* ctx) {
    std::vector<Entry> entries;
    if (const int error = list(ctx, "smb://", &entries)) {
        emit(errorLine(error) + line("end", {"complete"}));
        return;
    }
    std::vector<std::string> workgroups;
    std::string block;
    for (const Entry& e : entries) {
        if (e.type != SMBC_WORKGROUP)
            continue;
        workgroups.push_back(e.name);
        block += line("workgroup", {e.name, e.comment});
    }
    emit(block);
    answered = 1;
    for (std::size_t i = 0; i < workgroups.size(); ++i) {
        entries.clear();
        // A workgroup whose master browser does not answer keeps no servers.
        if (list(ctx, "smb://" + urlEncoded(workgroups[i]), &entries) != 0)
            continue;
        block.clear();
        const std::string index = std::to_string(i);
        for (const Entry& e : entries)
            if (e.type == SMBC_SERVER)
                block += line("server", {index, e.name, e.comment});
        emit(block);
    }
    emit(line("end", {"complete"}));
}

const char* shareKind(unsigned type) {
    switch (type) {
    case SMBC_FILE_SHARE:
        return "disk";
    case SMBC_PRINTER_SHARE:
        return "printer";
    case SMBC_IPC_SHARE:
        return "ipc";
    case SMBC_COMMS_SHARE:
        return "comms";
    default:
        return "other";
    }
}

void shares(SMBCCTX* ctx, std::string_view server) {
    std::vector<Entry> entries;
    std::string block;
    if (const int error = list(ctx, "smb://" + urlEncoded(server), &entries)) {
        block = errorLine(error);
    } else {
        for (const Entry& e : entries)
            block += line("share", {shareKind(e.type), e.name, e.comment});
    }
    emit(block + line("end", {"complete"}));
}

int usage(const char* message) {
    std::fprintf(stderr,
                 "winnet-smb-browse: %s\n"
                 "Usage: winnet-smb-browse [--timeout-ms N] browse | shares SERVER\n"
                 "Writes the answer to file descriptor 3 (try 3>&1).\n",
                 message);
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    // The caller stops waiting anyway; no reason to outlive it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);

    long timeoutMs = 10000;
    int arg = 1;
    if (arg + 1 < argc && std::string_view(argv[arg]) == "--timeout-ms") {
        const std::string_view value = argv[arg + 1];
        const auto [end, ec] =
            std::from_chars(value.data(), value.data() + value.size(), timeoutMs);
        if (ec != std::errc() || end != value.data() + value.size() || timeoutMs <= 0)
            return usage("--timeout-ms takes a positive number of milliseconds");
        arg += 2;
    }
    const std::string_view command = arg < argc ? argv[arg] : "";
    const bool isBrowse = command == "browse" && arg + 1 == argc;
    const bool isShares = command == "shares" && arg + 2 == argc && *argv[arg + 1] != '\0';
    if (!isBrowse && !isShares)
        return usage("expected 'browse' or 'shares SERVER'");
    if (fcntl(kOut, F_SETFD, FD_CLOEXEC) != 0)
        return usage("file descriptor 3 is not open");

    struct sigaction action {};
    action.sa_handler = onDeadline;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    itimerval timer{};
    timer.it_value.tv_sec = timeoutMs / 1000;
    timer.it_value.tv_usec = (timeoutMs % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    // Should libsmbclient take SIGALRM for itself, this one it cannot catch.
    sigevent kill{};
    kill.sigev_notify = SIGEV_SIGNAL;
    kill.sigev_signo = SIGKILL;
    timer_t hardStop;
    if (timer_create(CLOCK_MONOTONIC, &kill, &hardStop) == 0) {
        const long hardMs = timeoutMs + kHardStopAfterMs;
        itimerspec when{};
        when.it_value.tv_sec = hardMs / 1000;
        when.it_value.tv_nsec = (hardMs % 1000) * 1000000;
        timer_settime(hardStop, 0, &when, nullptr);
    }

    SMBCCTX* ctx = makeContext(std::min(timeoutMs, kRequestTimeoutMs), isBrowse);
    if (!ctx)
        return kExitSetup;
    if (isBrowse)
        browse(ctx);
    else
        shares(ctx, argv[arg + 1]);
    // No goodbyes to the servers: tearing libsmbclient down can wait or crash.
    _exit(0);
}
