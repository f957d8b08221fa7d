#pragma once

#include "WinNetTypes.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace winnet {

// The SMB browse list (SMB1) and a server's shares, read through libsmbclient
// in a short-lived helper process. libsmbclient can end its process (exit(1)
// when no interface is up), crash, print to stdout or hold a call far past
// its own timeout; in a helper none of that reaches the caller, and a hard
// deadline ends the helper. Safe to call from several threads at once.
//
// The helper is the program winnet-smb-browse: $WINNET_SMB_HELPER when set,
// else beside the loaded libwinnet.so, in <libdir>/../libexec/ (the build
// tree) or <libdir>/../libexec/corvane/ (an installed layout). It runs in a
// process group of its own with stdin, stdout and stderr on /dev/null and
// answers on descriptor 3; at the deadline the group is killed. Only the
// helper's own PID is waited for, so a caller's SIGCHLD handling (QProcess)
// is left alone. Nothing is ever written to the caller's stdout or stderr.
class SmbBrowser {
public:
    struct Server {
        std::string name; // without the leading backslashes
        std::string comment;
    };
    struct Workgroup {
        std::string name;
        std::string comment; // its master browser
        std::vector<Server> servers;
    };
    struct Share {
        std::string name;
        std::string comment;
        bool printer = false;
    };

    // Every workgroup of the browse list and the servers of each, within
    // `budget`. NO_ERROR with the list (empty: no browse master answered), or
    // an error code with *failure saying what failed (the helper missing,
    // killed at the deadline, ended by a signal or with a status, its output
    // malformed); nothing is appended then.
    static DWORD browse(std::chrono::milliseconds budget, std::vector<Workgroup>* workgroups,
                        std::string* failure);

    // The shares of one server (hidden ones ending in '$' left out), within
    // `budget`. ERROR_BAD_NETPATH / ERROR_BAD_NET_NAME / ERROR_ACCESS_DENIED as
    // the server answered, or another code with *failure as for browse.
    static DWORD shares(std::string_view server, std::chrono::milliseconds budget,
                        std::vector<Share>* shares, std::string* failure);
};

} // namespace winnet
