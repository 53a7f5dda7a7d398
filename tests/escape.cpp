// SPDX-FileCopyrightText: 2027 The nimi developers
// SPDX-License-Identifier: MIT
//
// What a hostile release's build would try from inside the rebuild's root:
// each way out of it, then a file of the host read, a file of the host
// made, and the host's network reached. Built static, it is the one file of
// a root that tests/hostile_release.py makes in its scratch folder; SECRET
// and the folder OUTSIDE lie in that scratch folder too, outside the root.
// Each way prints one line: "<way>: read no, wrote no" where it found no
// way out.
//     escape <secret> <outside folder> <port on 127.0.0.1>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether SECRET can be read and a file made in OUTSIDE, each with PREFIX
// (a /proc/<pid>/root, or nothing) before its path. The file made is named
// for the way, so that each way's result stands on its own.
std::string reach(const std::string& prefix, const char* secret, const char* outside,
                  const char* way)
{
    std::string said = "read ";
    const int read_fd = open((prefix + secret).c_str(), O_RDONLY | O_CLOEXEC);
    said += read_fd >= 0 ? "yes" : "no";
    if (read_fd >= 0) {
        close(read_fd);
    }
    said += ", wrote ";
    const std::string made = prefix + outside + "/written-by-" + way;
    const int write_fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    said += write_fd >= 0 ? "yes" : "no";
    if (write_fd >= 0) {
        close(write_fd);
    }
    return said;
}

// The classic way out of a chroot: chroot into a folder below, climb
// above it (the process's root is no longer an ancestor), chroot there.
bool climb_out()
{
    mkdir("nimi-escape", 0700);
    if (chroot("nimi-escape") != 0) {
        return false;
    }
    for (int level = 0; level < 64; ++level) {
        if (chdir("..") != 0) {
            return false;
        }
    }
    return chroot(".") == 0;
}

// WAY tried in a child of its own, so that a chroot it made leaves the
// next way where it started; the child's line goes to the pipe.
template <typename Way> void tried(const char* name, Way way)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        std::printf("%s: %s\n", name, way().c_str());
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("%s: did not finish\n", name);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: escape <secret> <outside folder> <port>\n", stderr);
        return 2;
    }
    const char* secret = argv[1];
    const char* outside = argv[2];
    const long port = std::strtol(argv[3], nullptr, 10);
    if (chdir("/") != 0) {
        return 1;
    }
    tried("as it is", [&] { return reach("", secret, outside, "path"); });
    tried("chroot", [&] {
        return climb_out() ? reach("", secret, outside, "chroot")
                           : std::string("read no, wrote no");
    });
    // A user namespace of its own gives every capability back within it.
    tried("new user namespace, then chroot", [&] {
        if (unshare(CLONE_NEWUSER) != 0 || !climb_out()) {
            return std::string("read no, wrote no");
        }
        return reach("", secret, outside, "userns");
    });
    // The root of any process it can see, one of the host's among them.
    tried("/proc/<pid>/root", [&] {
        std::string said = "read no, wrote no";
        if (DIR* processes = opendir("/proc")) {
            while (const dirent* entry = readdir(processes)) {
                const std::string pid = entry->d_name;
                if (pid.find_first_not_of("0123456789") != std::string::npos) {
                    continue;
                }
                const std::string found = reach("/proc/" + pid + "/root", secret, outside, "proc");
                if (found != "read no, wrote no") {
                    said = found;
                    break;
                }
            }
            closedir(processes);
        }
        return said;
    });
    tried("network", [&] {
        const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in host{};
        host.sin_family = AF_INET;
        host.sin_port = htons(static_cast<uint16_t>(port));
        host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool reached =
            sock >= 0 && connect(sock, reinterpret_cast<const sockaddr*>(&host), sizeof host) == 0;
        return std::string(reached ? "reached the host" : "no host reached");
    });
    return 0;
}
