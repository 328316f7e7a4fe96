/*
 * Serves a line-based TCP control channel for the host build. control_start binds an IPv4
 * listener, prints the bound address, and hands the socket to a detached thread running
 * control_serve. That thread waits for the scheduler, then polls all clients, buffers their bytes
 * and turns each complete line into one reply line through control_execute. control_execute splits
 * the line into a command name and arguments, then looks the name up in a registry guarded by a
 * mutex. The built-in commands are added to that registry once, lazily, before the first lookup. A
 * handler fills a ControlReply with text and an optional `after` action, which runs only once the
 * reply has been sent, so a reset or quit still answers the client first.
 */
#include "control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/thread/thread.h"
#include "zova_hal/interrupt/zova_hal_interrupt.h"
#include "zova_hal/nvm/zova_hal_nvm.h"
#include "zova_hal/power/zova_hal_power.h"

// The most bytes a client may leave pending without a newline before it is dropped.
#define CONTROL_LINE_MAX 1024u

namespace {

// ---- Registry -------------------------------------------------------------------------------

std::mutex& registry_mutex() {
    // The function-local static is built on first use, so registration from any thread never sees
    // an unconstructed mutex.
    static std::mutex mutex;
    return mutex;
}

std::vector<const ControlCommand*>& registry() {
    static std::vector<const ControlCommand*> commands;
    return commands;
}

void builtin_commands_register();

// Registers the built-ins first, so they always sit ahead of later entries. The scan is linear and
// the first match wins.
const ControlCommand* control_command_find(const std::string& name) {
    builtin_commands_register();
    std::lock_guard lock(registry_mutex());
    for(const ControlCommand* command : registry()) {
        if(name == command->name) return command;
    }
    return nullptr;
}

// ---- Argument helpers -----------------------------------------------------------------------

std::vector<std::string> split_words(const char* text) {
    // Runs of spaces or tabs count as one separator. For example, " flag  1 get" becomes "flag",
    // "1", "get".
    std::vector<std::string> words;
    std::string word;
    for(const char* c = text; *c; c++) {
        if(*c == ' ' || *c == '\t') {
            if(!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += *c;
        }
    }
    if(!word.empty()) words.push_back(word);
    return words;
}

bool parse_u32(const std::string& text, uint32_t* value) {
    // Only digits are admitted, at most ten of them, so stoull never sees a sign or blank.
    // "4294967296" passes this check and is rejected by the range test below.
    if(text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    unsigned long long number = std::stoull(text);
    if(number > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// ---- Built-in commands ----------------------------------------------------------------------

bool command_tick(const char* args, ControlReply* reply) {
    (void)args;
    reply->text = std::to_string(kernel_tick_get());
    return true;
}

// Gets the whole trimmed argument string, so "advance 5 6" fails to parse because of the inner
// space.
bool command_advance(const char* args, ControlReply* reply) {
    uint32_t ms;
    if(!parse_u32(args, &ms)) {
        reply->text = "usage: advance <ms>";
        return false;
    }
    if(kernel_clock_get_mode() != KernelClockStepped) {
        reply->text = "the clock is not stepped";
        return false;
    }
    kernel_clock_advance(ms);
    reply->text = std::to_string(kernel_tick_get());
    return true;
}

bool command_reset(const char* args, ControlReply* reply) {
    (void)args;
    // Deferred to `after`, so the "OK" reply is sent before the board resets.
    reply->after = zova_hal_power_host_request_reset;
    return true;
}

bool command_quit(const char* args, ControlReply* reply) {
    (void)args;
    reply->after = [] { zova_hal_power_host_request_exit(EXIT_SUCCESS); };
    return true;
}

// A crash on a firmware thread: the kernel's timer thread runs the crash routine.
bool command_crash(const char* args, ControlReply* reply) {
    (void)args;
    // Brackets the pended call with ISR entry and exit, so the crash routine runs later on the
    // timer task and not on the control thread.
    reply->after = [] {
        kernel_isr_enter(ZovaHalInterruptIdHost);
        bool woken = false;
        kernel_timer_pend_function_call_from_isr(
            [](void*, uint32_t) { zova_crash("Simulated crash"); }, nullptr, 0, &woken);
        kernel_isr_exit(woken);
    };
    return true;
}

// The words are split on the control thread. nvm_request_run writes `ok` and the reply text.
struct NvmRequest {
    std::vector<std::string> words;
    ControlReply* reply;
    bool ok;
};

void nvm_request_run(void* context) {
    auto* request = static_cast<NvmRequest*>(context);
    const std::vector<std::string>& w = request->words;
    uint32_t number;
    request->ok = false;
    // The flag number must be below ZovaHalNvmFlagCount. The reply is the flag's state after the
    // action, so "nvm flag 1 set" answers "1".
    if(w.size() == 3 && w[0] == "flag" && parse_u32(w[1], &number) && number < ZovaHalNvmFlagCount) {
        auto flag = static_cast<ZovaHalNvmFlag>(number);
        if(w[2] == "set") {
            zova_hal_nvm_set_flag(flag);
        } else if(w[2] == "reset") {
            zova_hal_nvm_reset_flag(flag);
        } else if(w[2] != "get") {
            // An unknown action leaves `ok` false, and command_nvm then replies with the usage
            // text.
            return;
        }
        request->reply->text = zova_hal_nvm_is_flag_set(flag) ? "1" : "0";
        request->ok = true;
    } else if((w.size() == 1 || w.size() == 2) && w[0] == "bootmode") {
        if(w.size() == 2) {
            // Accepts 0 through ZovaHalNvmBootModeUpdate. With no number, the current mode is only
            // read.
            if(!parse_u32(w[1], &number) || number > ZovaHalNvmBootModeUpdate) return;
            zova_hal_nvm_set_boot_mode(static_cast<ZovaHalNvmBootMode>(number));
        }
        request->reply->text = std::to_string(static_cast<int>(zova_hal_nvm_get_boot_mode()));
        request->ok = true;
    }
}

bool command_nvm(const char* args, ControlReply* reply) {
    NvmRequest request{split_words(args), reply, false};
    // `request` lives on this stack, which works because control_run_on_cpu calls the body before
    // it returns.
    control_run_on_cpu(nvm_request_run, &request);
    if(!request.ok) {
        reply->text = "usage: nvm flag <0-2> set|reset|get | nvm bootmode [0|1]";
    }
    return request.ok;
}

bool command_help(const char* args, ControlReply* reply);

// The registry stores pointers into this static array. Its order is the order that help lists and
// lookup searches.
const ControlCommand builtin_commands[] = {
    {"help", "", "list the commands", command_help},
    {"tick", "", "kernel tick", command_tick},
    {"advance", "<ms>", "stepped clock: move time on and answer the tick", command_advance},
    {"reset", "", "reset the board", command_reset},
    {"quit", "", "end the program", command_quit},
    {"nvm", "flag <n> set|reset|get | bootmode [0|1]", "the board's non-volatile area", command_nvm},
    {"crash", "", "crash the firmware on one of its threads", command_crash},
};

bool command_help(const char* args, ControlReply* reply) {
    (void)args;
    // Help may be the first lookup of all, so it registers the built-ins itself.
    builtin_commands_register();
    std::lock_guard lock(registry_mutex());
    for(const ControlCommand* command : registry()) {
        // Joins the entries with "; " because the whole answer must fit on one reply line.
        if(!reply->text.empty()) reply->text += "; ";
        reply->text += command->name;
        if(command->usage[0] != '\0') reply->text += std::string(" ") + command->usage;
        reply->text += std::string(": ") + command->help;
    }
    return true;
}

void builtin_commands_register() {
    static std::once_flag once;
    // call_once adds the built-ins exactly once, even when several threads race here.
    std::call_once(once, [] {
        for(const ControlCommand& command : builtin_commands) {
            std::lock_guard lock(registry_mutex());
            registry().push_back(&command);
        }
    });
}

// ---- Server ---------------------------------------------------------------------------------

bool send_all(int fd, const std::string& data) {
    size_t sent = 0;
    while(sent < data.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if(n < 0) {
            if(errno == EINTR) continue;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

struct Client {
    int fd;
    // Holds the bytes received after the last newline that was served.
    std::string buffer;
};

// Serves one client's buffered lines; false when the client is to be dropped.
bool client_serve_lines(Client* client) {
    size_t newline;
    while((newline = client->buffer.find('\n')) != std::string::npos) {
        std::string line = client->buffer.substr(0, newline);
        client->buffer.erase(0, newline + 1);
        // Accepts both LF and CRLF line endings.
        if(!line.empty() && line.back() == '\r') line.pop_back();
        // A blank line gets no reply at all.
        if(line.find_first_not_of(" \t") == std::string::npos) continue;
        void (*after)(void) = nullptr;
        std::string answer = control_execute(line, &after);
        bool sent = send_all(client->fd, answer + "\n");
        // Runs after the send even if the send failed, so quit and reset still take effect when
        // the client is gone.
        if(after) after();
        if(!sent) return false;
    }
    // Checked after complete lines are consumed, so only an unfinished line longer than the limit
    // drops the client.
    if(client->buffer.size() > CONTROL_LINE_MAX) {
        send_all(client->fd, "ERR line too long\n");
        return false;
    }
    return true;
}

[[noreturn]] void control_serve(int listener) {
    // Until the scheduler runs there is nothing to control.
    zova_hal_power_host_wait_running();

    // clients[i] pairs with fds[i + 1], because fds[0] is always the listener.
    std::vector<Client> clients;
    for(;;) {
        std::vector<pollfd> fds;
        fds.push_back({listener, POLLIN, 0});
        for(const Client& client : clients) fds.push_back({client.fd, POLLIN, 0});
        if(::poll(fds.data(), fds.size(), -1) < 0) {
            if(errno == EINTR) continue;
            std::abort();
        }
        std::vector<Client> kept;
        for(size_t i = 0; i < clients.size(); i++) {
            Client& client = clients[i];
            bool keep = true;
            // On hangup or error, recv still runs and returns 0 or -1, which drops the client.
            if(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
                char data[512];
                ssize_t got = ::recv(client.fd, data, sizeof(data), 0);
                if(got > 0) {
                    client.buffer.append(data, static_cast<size_t>(got));
                    keep = client_serve_lines(&client);
                } else if(got == 0 || errno != EINTR) {
                    keep = false;
                }
            }
            if(keep) {
                kept.push_back(std::move(client));
            } else {
                ::close(client.fd);
            }
        }
        clients = std::move(kept);
        // A client is accepted only after the loop above, so it does not upset the index pairing
        // and joins the next poll round.
        if(fds[0].revents & POLLIN) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if(fd >= 0) clients.push_back(Client{fd, {}});
        }
    }
}

}  // namespace

bool control_command_register(const ControlCommand* command) {
    zova_check(command && command->name && command->usage && command->help && command->handler);
    // Returns false on a name that is already taken. Since lookup registers the built-ins first, a
    // built-in name can never be replaced.
    if(control_command_find(command->name)) return false;
    std::lock_guard lock(registry_mutex());
    registry().push_back(command);
    return true;
}

std::string control_execute(const std::string& line, void (**after)(void)) {
    *after = nullptr;
    size_t start = line.find_first_not_of(" \t");
    if(start == std::string::npos) return "ERR empty command";
    // The name runs to the first blank. The arguments are trimmed at both ends but keep their
    // inner blanks, so "  nvm  flag 1 get " gives name "nvm" and args "flag 1 get".
    size_t end = line.find_first_of(" \t", start);
    std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string args;
    if(end != std::string::npos) {
        size_t args_start = line.find_first_not_of(" \t", end);
        if(args_start != std::string::npos) {
            size_t args_end = line.find_last_not_of(" \t");
            args = line.substr(args_start, args_end - args_start + 1);
        }
    }
    const ControlCommand* command = control_command_find(name);
    if(!command) return "ERR unknown command '" + name + "' (try help)";
    ControlReply reply{};
    // A command with no arguments gets an empty C string, not null.
    bool ok = command->handler(args.c_str(), &reply);
    *after = reply.after;
    std::string answer = ok ? "OK" : "ERR";
    // Builds replies such as "OK 1234" or "ERR usage: advance <ms>".
    if(!reply.text.empty()) answer += " " + reply.text;
    return answer;
}

void control_run_on_cpu(void (*body)(void* context), void* context) {
    if(kernel_is_started()) {
        // Once the kernel runs, body executes while a KernelHostGuard named "Control" is held at
        // the highest thread priority. Before that, body runs directly. Both paths are
        // synchronous.
        KernelHostGuard guard("Control", ZovaThreadPriorityHighest);
        body(context);
    } else {
        body(context);
    }
}

bool control_start(const char* address, uint16_t port, std::string* error) {
    sockaddr_in socket_address{};
    socket_address.sin_family = AF_INET;
    socket_address.sin_port = htons(port);
    // inet_pton returns 1 only for a valid dotted IPv4 address.
    if(::inet_pton(AF_INET, address, &socket_address.sin_addr) != 1) {
        *error = std::string("not an IPv4 address: ") + address;
        return false;
    }
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if(listener < 0) {
        *error = std::string("socket: ") + strerror(errno);
        return false;
    }
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    if(::bind(listener, reinterpret_cast<sockaddr*>(&socket_address), sizeof(socket_address)) != 0 ||
       ::listen(listener, 8) != 0) {
        *error = std::string(address) + ":" + std::to_string(port) + ": " + strerror(errno);
        ::close(listener);
        return false;
    }
    // Reads back the bound address, so a requested port of 0 shows the port the system chose.
    socklen_t length = sizeof(socket_address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&socket_address), &length);
    std::string banner = std::string("Control channel on ") + address + ":" +
                         std::to_string(ntohs(socket_address.sin_port)) + "\n";
    for(size_t written = 0; written < banner.size();) {
        ssize_t n = ::write(STDOUT_FILENO, banner.data() + written, banner.size() - written);
        if(n < 0 && errno == EINTR) continue;
        if(n < 0) break;
        written += static_cast<size_t>(n);
    }
    // The detached thread owns the listener from here on. control_serve never returns.
    std::thread(control_serve, listener).detach();
    return true;
}
