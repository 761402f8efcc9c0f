// A stand-in for the warning dialog program cvprompt, answering as the test scripts it through
// the environment:
//   fake_prompt --socket-fd N   one question on descriptor N (the engine started it)
//   fake_prompt --agent         a prompt agent: connects to $CORVANTIS_PROMPT_SOCKET, prints
//                               "connected", answers every question, prints each notice of the
//                               engine ("notice KIND: TEXT") and "closed" at the end
// FAKE_PROMPT_ACTION   allow | deny (default) | crash | hang | garbage | exit
// FAKE_PROMPT_UNTIL    0 / 1: "Apply until system restart" as the dialog closes (default: as asked)
// FAKE_PROMPT_REMEMBER 0 / 1: "Remeber and always allow" as the dialog closes (default: as asked)
// FAKE_PROMPT_RECORD   a file to which every request received is appended whole
// FAKE_PROMPT_PID      a file into which the program writes its process id
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/local_socket.h"
#include "platform/unique_fd.h"
#include "prompt/prompt_message.h"

namespace {

namespace prompt = corvantis::prompt;
using platform::LocalConnection;

std::string setting(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

std::optional<uint8_t> box(const char* name) {
    std::string value = setting(name);
    if (value.empty())
        return std::nullopt;
    return static_cast<uint8_t>(std::atoi(value.c_str()));
}

// Answers one request as scripted. False when the program is to stop answering.
bool answer(LocalConnection& connection, const prompt::PromptRequest& request) {
    if (std::string record = setting("FAKE_PROMPT_RECORD"); !record.empty()) {
        std::ofstream(record, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(&request), sizeof(request));
    }
    std::string action = setting("FAKE_PROMPT_ACTION", "deny");
    if (action == "crash")
        ::abort();
    if (action == "hang") {
        for (;;)
            ::pause();
    }
    if (action == "exit")
        return false;
    prompt::PromptAnswer reply{};
    reply.magic = prompt::kPromptAnswerMagic;
    reply.version = prompt::kPromptProtocolVersion;
    reply.sequence = request.sequence;
    reply.result = action == "allow" ? prompt::kPromptAllow : prompt::kPromptDeny;
    reply.untilRestart = box("FAKE_PROMPT_UNTIL").value_or(request.untilRestart);
    reply.remember = box("FAKE_PROMPT_REMEMBER").value_or(request.remember);
    if (action == "garbage")
        reply.magic = 0x12345678;
    return connection.sendAll(&reply, sizeof(reply));
}

// Answers requests until the connection closes (or, with `once`, after one).
int serve(LocalConnection& connection, bool once) {
    for (;;) {
        prompt::PromptRequest request;
        auto far = LocalConnection::Clock::now() + std::chrono::hours(1);
        if (connection.receiveAll(&request, sizeof(request), far) != LocalConnection::Io::Ok)
            return 0;
        if (request.magic == prompt::kPromptNoticeMagic) {
            request.message[sizeof(request.message) - 1] = '\0';
            std::printf("notice %u: %s\n", request.sequence, request.message);
            std::fflush(stdout);
            continue;
        }
        if (!answer(connection, request) || once)
            return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (std::string pidFile = setting("FAKE_PROMPT_PID"); !pidFile.empty())
        std::ofstream(pidFile) << ::getpid() << "\n";
    if (argc == 3 && std::strcmp(argv[1], "--socket-fd") == 0) {
        LocalConnection connection{platform::UniqueFd(std::atoi(argv[2]))};
        return serve(connection, true);
    }
    if (argc == 2 && std::strcmp(argv[1], "--agent") == 0) {
        int error = 0;
        auto connection = platform::connectLocal(setting("CORVANTIS_PROMPT_SOCKET"), &error);
        if (!connection) {
            std::printf("cannot connect: %s\n", std::strerror(error));
            return 1;
        }
        std::printf("connected\n");
        std::fflush(stdout);
        serve(*connection, false);
        std::printf("closed\n");
        return 0;
    }
    std::fprintf(stderr, "usage: %s --socket-fd N | --agent\n", argv[0]);
    return 2;
}
