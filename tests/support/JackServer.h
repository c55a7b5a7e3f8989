#pragma once
// A JACK server of the test's own (the dummy backend, no real-time scheduling), started
// under a name no other test process uses and stopped with the object. While it runs,
// JACK_DEFAULT_SERVER points the process's JACK clients at it.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmoran::test {

class JackServer {
public:
    explicit JackServer(int sampleRate = 44100, int period = 256)
        : name_("velmoran-test-" + std::to_string(::getpid()) + "-" + std::to_string(++Counter())) {
        // Through a shell: a server spawned straight from a ThreadSanitizer process does not
        // come up, one exec'd by a shell does.
        std::vector<std::string> args = {"/bin/sh", "-c", "exec jackd \"$@\"", "sh", "-n", name_, "--no-realtime",
                                         "-d", "dummy", "-r", std::to_string(sampleRate), "-p", std::to_string(period)};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // The dummy backend reports every late cycle on stdout; keep the test output readable.
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        if (pid_ > 0) {
            // jack_wait gives up early now and then while another process starts a server
            // of its own; ask again as long as the server is alive.
            const std::string wait = "jack_wait -s '" + name_ + "' -w -t 10 >/dev/null 2>&1";
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!running_ && std::chrono::steady_clock::now() < end) {
                running_ = std::system(wait.c_str()) == 0;
                int status = 0;
                if (!running_ && ::waitpid(pid_, &status, WNOHANG) != 0) {
                    pid_ = -1;  // the server ended
                    break;
                }
                if (!running_) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        if (running_) ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    }
    ~JackServer() {
        if (running_) ::unsetenv("JACK_DEFAULT_SERVER");
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool Running() const { return running_; }
    const std::string& Name() const { return name_; }

private:
    static int& Counter() {
        static int counter = 0;
        return counter;
    }
    std::string name_;
    pid_t pid_ = -1;
    bool running_ = false;
};

}  // namespace velmoran::test
