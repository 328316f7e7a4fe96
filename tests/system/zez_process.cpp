/*
 * Runs the device program as a child process and gives tests a view of it. start() forks and execs
 * ZEZ_PROGRAM with a private state directory and port 0 for both the control and HTTP servers,
 * then a reader thread splits the child's standard output into lines under a mutex. wait_line()
 * and control_port() sleep on a condition variable that the reader signals after each chunk and at
 * end of output. command() uses the latest announced control port to exchange one newline-ended
 * line over TCP. The state directory lasts across restarts and is removed only by the destructor,
 * which first kills any child still running.
 */
#include "zez_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

ZezProcess::ZezProcess() {
    // mkdtemp replaces the trailing XXXXXX in place with a unique name, and the program aborts if
    // no directory can be made.
    char pattern[] = "/tmp/zez-system-XXXXXX";
    if(mkdtemp(pattern) == nullptr) std::abort();
    state_dir_ = pattern;
}

ZezProcess::~ZezProcess() {
    if(pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if(reader_.joinable()) reader_.join();
    if(output_fd_ >= 0) ::close(output_fd_);
    std::error_code error;
    std::filesystem::remove_all(state_dir_, error);
}

void ZezProcess::start(const std::vector<std::string>& extra) {
    // A restart blocks here until the previous reader ends, which happens only once the old
    // child's output has closed, so the previous process must already have exited.
    if(reader_.joinable()) reader_.join();
    if(output_fd_ >= 0) ::close(output_fd_);
    {
        // The cursors and lines are reset so that waits after a restart never match lines from the
        // previous run.
        std::lock_guard lock(mutex_);
        lines_.clear();
        output_closed_ = false;
        cursor_ = 0;
        port_cursor_ = 0;
        port_ = -1;
    }

    int pipe_fds[2];
    // Both pipe ends are close-on-exec, and the dup2 copy that becomes the child's stdout does not
    // carry that flag, so only stdout survives execv.
    if(::pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
    std::vector<std::string> arguments = {ZEZ_PROGRAM, "--state", state_dir_, "--control-port", "0", "--http-port", "0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for(std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if(pid_ < 0) std::abort();
    // If execv fails, _exit(127) ends the child without running the parent's atexit handlers or
    // destructors.
    if(pid_ == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // The parent keeps only the read end; once the child exits, no writer remains and read()
    // returns 0.
    output_fd_ = pipe_fds[0];
    reader_ = std::thread(&ZezProcess::read_output, this);
}

void ZezProcess::read_output() {
    std::string partial;
    char buffer[4096];
    for(;;) {
        ssize_t got = ::read(output_fd_, buffer, sizeof(buffer));
        // A read interrupted by a signal is retried without taking the lock.
        if(got < 0 && errno == EINTR) continue;
        std::lock_guard lock(mutex_);
        if(got <= 0) {
            // Text after the last newline is still kept as a final line when output ends.
            if(!partial.empty()) lines_.push_back(partial);
            output_closed_ = true;
            changed_.notify_all();
            return;
        }
        partial.append(buffer, static_cast<size_t>(got));
        size_t newline;
        while((newline = partial.find('\n')) != std::string::npos) {
            std::string line = partial.substr(0, newline);
            // A trailing carriage return is dropped, so "Startup complete\r\n" is stored as
            // "Startup complete".
            if(!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(line);
            partial.erase(0, newline + 1);
        }
        changed_.notify_all();
    }
}

std::optional<std::string> ZezProcess::wait_line(const std::string& text, Duration timeout) {
    std::unique_lock lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Scanning starts just past the previous match, so two waits for the same text need two such
    // lines; a timeout leaves cursor_ unchanged, so the next wait rescans those lines.
    size_t scanned = cursor_;
    for(;;) {
        for(; scanned < lines_.size(); scanned++) {
            if(lines_[scanned].find(text) != std::string::npos) {
                cursor_ = scanned + 1;
                return lines_[scanned];
            }
        }
        if(output_closed_) return std::nullopt;
        // After a wake-up, whether or not a line arrived, the loop rescans from where it left off
        // and returns nullopt only at the deadline.
        if(changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    }
}

std::string ZezProcess::output() {
    std::lock_guard lock(mutex_);
    std::string text;
    for(const std::string& line : lines_) text += line + "\n";
    return text;
}

// The port of the latest "Control channel on" line (a reset prints a new one).
int ZezProcess::control_port() {
    static const std::string marker = "Control channel on 127.0.0.1:";
    std::unique_lock lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    for(;;) {
        for(; port_cursor_ < lines_.size(); port_cursor_++) {
            const std::string& line = lines_[port_cursor_];
            if(line.rfind(marker, 0) == 0) port_ = std::atoi(line.c_str() + marker.size());
        }
        // The value is the newest port seen; it is -1 if output closed or the deadline passed
        // before any announcement.
        if(port_ > 0 || output_closed_) return port_;
        if(changed_.wait_until(lock, deadline) == std::cv_status::timeout) return port_;
    }
}

std::string ZezProcess::command(const std::string& line) {
    int port = control_port();
    if(port <= 0) return "";
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        std::string request = line + "\n";
        if(::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            auto deadline = std::chrono::steady_clock::now() + kTimeout;
            for(;;) {
                auto left = std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
                pollfd poll_fd{fd, POLLIN, 0};
                if(left.count() <= 0 || ::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) break;
                char c;
                // Reading one byte at a time stops exactly at the newline, and the answer comes
                // back without it.
                if(::recv(fd, &c, 1, 0) != 1) break;
                if(c == '\n') {
                    ::close(fd);
                    return answer;
                }
                answer += c;
            }
        }
    }
    ::close(fd);
    // Any failure to connect, send or receive a full line in time yields an empty string.
    return "";
}

// Polls with WNOHANG every 5 ms; the result is the exit code, or -1 if the child died from a
// signal or the deadline passed, and pid_ is cleared so the destructor does not kill it again.
int ZezProcess::wait_exit(Duration timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for(;;) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if(done == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if(std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
