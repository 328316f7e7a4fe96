// Runs the real `zez` program as a child process for whole-device tests: a fresh state folder,
// a free control port, its standard output read line by line, and its control channel.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ZezProcess {
public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kTimeout{20000};

    // A new state folder, removed when the object goes (unless kept for a second start).
    ZezProcess();
    ~ZezProcess();
    ZezProcess(const ZezProcess&) = delete;
    ZezProcess& operator=(const ZezProcess&) = delete;

    // Starts the program over this object's state folder with `extra` options.
    void start(const std::vector<std::string>& extra = {});

    // Waits for the next line of standard output (after the previous match) that contains
    // `text`; returns it, or nullopt after `timeout`.
    std::optional<std::string> wait_line(const std::string& text, Duration timeout = kTimeout);

    // Everything the program wrote to standard output so far, lines joined with "\n".
    std::string output();

    // Sends one command on the control channel (of the latest start or reset) and returns the
    // answer line; "" when the channel does not answer.
    std::string command(const std::string& line);

    // Waits for the program to end; its exit status, or -1 after `timeout` (or for a signal).
    int wait_exit(Duration timeout = kTimeout);

    const std::string& state_dir() const { return state_dir_; }

private:
    void read_output();
    int control_port();

    std::string state_dir_;
    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool output_closed_ = false;
    size_t cursor_ = 0;       // lines before it have been matched already
    size_t port_cursor_ = 0;  // lines before it have been searched for the control port
    int port_ = -1;
};
