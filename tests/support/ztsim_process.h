// Starts the ztsim program (a simulated RP reader on a pseudo-terminal) and
// learns the terminal's path from its first line. ztsim is looked for beside
// the calling program's build folder (build/tests/.. or build/bench/..), at
// build/tools/ztsim/ztsim. The child's standard input is a pipe held here:
// should this process die, ztsim (started with --stdin-lifetime) ends too.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

extern char** environ;

namespace zt::test {

inline std::string ZtsimPath() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "ztsim";
    std::string dir(self, static_cast<std::size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../tools/ztsim/ztsim";
}

class ZtsimProcess {
public:
    ZtsimProcess() = default;
    ZtsimProcess(const ZtsimProcess&) = delete;
    ZtsimProcess& operator=(const ZtsimProcess&) = delete;
    ~ZtsimProcess() { Stop(); }

    // False (with `Error()` saying why) when ztsim did not start or did not
    // name its terminal within `waitMs`.
    bool Start(const std::vector<std::string>& options, int waitMs = 5000) {
        Stop();
        error_.clear();
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return failed("pipe");
        if (pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return failed("pipe");
        }
        std::vector<std::string> args{ZtsimPath(), "--stdin-lifetime"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        if (spawned != 0) {
            pid_ = -1;
            return failed("cannot start " + args[0]);
        }
        if (!readFirstLine(waitMs)) {
            Stop();
            return false;
        }
        return true;
    }

    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }
    pid_t Pid() const { return pid_; }

    // SIGTERM and wait: the way a user ends it.
    void Stop() { end(SIGTERM); }
    // SIGKILL and wait: a reader unplugged mid-session.
    void Kill() { end(SIGKILL); }

private:
    bool failed(const std::string& why) {
        error_ = why;
        return false;
    }

    bool readFirstLine(int waitMs) {
        std::string line;
        for (;;) {
            pollfd entry{stdout_, POLLIN, 0};
            if (poll(&entry, 1, waitMs) <= 0) return failed("ztsim named no terminal");
            char c = 0;
            const ssize_t got = ::read(stdout_, &c, 1);
            if (got <= 0) return failed("ztsim ended before naming its terminal");
            if (c == '\n') break;
            line.push_back(c);
        }
        if (line.empty() || line[0] != '/') return failed("unexpected first line: " + line);
        path_ = line;
        return true;
    }

    void end(int signal) {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        if (stdin_ >= 0) ::close(stdin_);
        if (stdout_ >= 0) ::close(stdout_);
        stdin_ = stdout_ = -1;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string path_;
    std::string error_;
};

}  // namespace zt::test
