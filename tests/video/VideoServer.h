/*
 * Runs the server program as a child process and learns its HTTP port from the first line it
 * prints. Start spawns the child with its standard output on a pipe, blocks until that line has
 * arrived and keeps the process id and port. Url builds on that port, so it needs a Start that
 * returned true. The destructor ends the child and waits for it.
 */
#pragma once
// The content server on free loopback ports, serving a folder of test videos, for as long as
// the object lives.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace quillet::test {

class VideoServer {
public:
    // `server` is the content server program; `faults` are its --fault arguments (PATH=KIND).
    bool Start(const std::string& server, const std::string& root, const std::vector<std::string>& faults = {}) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return false;
        std::vector<std::string> words{server, "--root", root, "--http-port", "0", "--https-port", "0"};
        for (const std::string& fault : faults) {
            words.push_back("--fault");
            words.push_back(fault);
        }
        // The pointers lead into the strings of words, so they are taken after the last push_back,
        // which could have moved them.
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        const bool spawned = posix_spawn(&pid_, server.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up its write end, or the read below would not see end of file when the
        // child exits without printing a line.
        close(pipeEnds[1]);
        if (!spawned) {
            close(pipeEnds[0]);
            pid_ = -1;
            return false;
        }
        std::string line;
        char c;
        while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') line += c;
        close(pipeEnds[0]);
        return std::sscanf(line.c_str(), "http %d", &port_) == 1;
    }
    ~VideoServer() {
        // Passing -1 to kill would signal every process the user may signal, so an object without
        // a child must skip this.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace quillet::test
