// Randomized requests through the checks and through the socket reader: truncated records,
// spoilt headers, messages without a terminator, records split into random pieces. Run under
// AddressSanitizer, a read beyond the record or the message field fails the test.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "platform/unique_fd.h"
#include "prompt/request_io.h"
#include "prompt_requests.h"

using namespace corvantis::prompt;
using platform::UniqueFd;

namespace {

// A fixed seed makes every run produce the same records, so a failing round can be reproduced.
// Each test adds its own offset to get a different stream.
constexpr unsigned kSeed = 20240612;

// What the checks must say about a record, worked out from its bytes alone.
RequestFault expectedFault(const PromptRequest& r) {
    // Follows the order that FaultsAreFoundInOrder pins down: magic, version, terminator, flags.
    // The first mismatch decides.
    if (r.magic != kPromptRequestMagic)
        return RequestFault::WrongMagic;
    if (r.version != kPromptProtocolVersion)
        return RequestFault::WrongVersion;
    // The message counts as terminated if any byte of the field is zero.
    if (std::memchr(r.message, 0, sizeof(r.message)) == nullptr)
        return RequestFault::Unterminated;
    // Each flag byte must be 0 or 1; a value such as 2 is a bad box state.
    if (r.hideRemember > 1 || r.untilRestart > 1 || r.remember > 1)
        return RequestFault::BadBoxState;
    return RequestFault::None;
}

// Starts from makeRequest with random flags, then writes a message of random length. Now and then
// it overwrites one of the record's first 16 bytes.
PromptRequest randomRequest(std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> coin(0, 3);
    PromptRequest request = prompt_test::makeRequest(random(), "", coin(random) == 0,
                                                     coin(random) != 0, coin(random) == 0);
    // A message of random length and bytes, sometimes without a terminator.
    size_t length = std::uniform_int_distribution<size_t>(0, sizeof(request.message))(random);
    for (size_t i = 0; i < length; ++i)
        request.message[i] = static_cast<char>(byte(random) | 1);
    // At full length every byte of the field is nonzero, which makes the message unterminated.
    if (length < sizeof(request.message))
        request.message[length] = '\0';
    // Now and then a spoilt header byte.
    if (coin(random) == 0) {
        // Any of the first 16 bytes may be hit, and the new value may equal the old one.
        // expectedFault reads the record as it ends up, so it still predicts the check.
        auto* bytes = reinterpret_cast<unsigned char*>(&request);
        bytes[std::uniform_int_distribution<size_t>(0, 15)(random)] =
            static_cast<unsigned char>(byte(random));
    }
    return request;
}

// A connected pair of Unix stream sockets: the test writes as the engine on one end and reads as
// the prompt on the other. If socketpair fails, both descriptors stay empty.
struct SocketPair {
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            engine.reset(fds[0]);
            prompt.reset(fds[1]);
        }
    }
    UniqueFd engine;
    UniqueFd prompt;
};

// MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE. The assertion demands the whole
// buffer in one call; a failure returns only from this helper.
void writeBytes(int fd, const void* data, size_t size) {
    ASSERT_EQ(::send(fd, data, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
}

}  // namespace

// Runs 3000 random records through the checks. For every record that passes, the question must
// hold the bytes up to the first NUL and the same sequence.
TEST(RequestFuzzTest, ChecksAgreeWithTheRecordOnRandomRequests) {
    std::mt19937 random(kSeed);
    for (int round = 0; round < 3000; ++round) {
        PromptRequest request = randomRequest(random);
        RequestCheck check = checkRequest(request);
        ASSERT_EQ(check.fault, expectedFault(request)) << "round " << round;
        if (check.fault == RequestFault::None) {
            const size_t length = std::strlen(request.message);
            ASSERT_EQ(check.question.message,
                      QByteArray(request.message, static_cast<qsizetype>(length)));
            ASSERT_EQ(check.question.sequence, request.sequence);
        }
    }
}

// Sends one record in pieces of 1 to 700 bytes, calling readAvailable after each piece. The reader
// must report Incomplete until the last piece and Complete after it.
TEST(RequestFuzzTest, ReaderTakesExactlyOneRecordFromRandomPieces) {
    std::mt19937 random(kSeed + 1);
    for (int round = 0; round < 300; ++round) {
        SocketPair pair;
        ASSERT_TRUE(pair.engine && pair.prompt);
        PromptRequest request = randomRequest(random);
        const auto* bytes = reinterpret_cast<const char*>(&request);
        const std::string next = "NEXT";

        RequestReader reader;
        size_t sent = 0;
        while (sent < sizeof(request)) {
            size_t piece = std::uniform_int_distribution<size_t>(1, 700)(random);
            // The last piece is cut so that no more than the record's size is sent.
            piece = std::min(piece, sizeof(request) - sent);
            writeBytes(pair.engine.get(), bytes + sent, piece);
            sent += piece;
            // Four more bytes follow the record before the final read. A reader that read past its
            // record would take them.
            if (sent == sizeof(request))
                writeBytes(pair.engine.get(), next.data(), next.size());
            RequestReader::Step step = reader.readAvailable(pair.prompt.get());
            ASSERT_EQ(step, sent == sizeof(request) ? RequestReader::Step::Complete
                                                    : RequestReader::Step::Incomplete);
        }
        // The assembled record must match the sent one byte for byte.
        ASSERT_EQ(std::memcmp(&reader.request(), &request, sizeof(request)), 0);
        // Complete: it reads nothing more, and the bytes behind the record stay in the socket.
        ASSERT_EQ(reader.readAvailable(pair.prompt.get()), RequestReader::Step::Complete);
        char behind[8] = {};
        // MSG_DONTWAIT returns at once. Exactly the four trailing bytes must still be waiting.
        ASSERT_EQ(::recv(pair.prompt.get(), behind, sizeof(behind), MSG_DONTWAIT), 4);
        ASSERT_EQ(std::string(behind, 4), next);
    }
}

// Sends from 0 to sizeof - 1 bytes and then closes the engine end. The blocking reader must report
// Closed, not a partial record or a timeout.
TEST(RequestFuzzTest, TruncatedRecordsEndAsClosed) {
    std::mt19937 random(kSeed + 2);
    for (int round = 0; round < 300; ++round) {
        SocketPair pair;
        PromptRequest request = randomRequest(random);
        size_t cut = std::uniform_int_distribution<size_t>(0, sizeof(request) - 1)(random);
        // A cut of zero sends nothing, so the peer closes before any byte arrives.
        if (cut > 0)
            writeBytes(pair.engine.get(), &request, cut);
        // Resetting closes the engine's descriptor, so the reader sees end of stream.
        pair.engine.reset();
        ReadResult result = readRequest(pair.prompt.get(), std::chrono::seconds(5));
        ASSERT_EQ(result.outcome, ReadOutcome::Closed) << "cut at " << cut;
    }
}

// Whole records go through readRequest. The outcome must be Question when expectedFault finds
// nothing and Malformed otherwise, with the same fault either way.
TEST(RequestFuzzTest, WholeRecordsAreCheckedByTheBlockingReader) {
    std::mt19937 random(kSeed + 3);
    for (int round = 0; round < 300; ++round) {
        SocketPair pair;
        PromptRequest request = randomRequest(random);
        writeBytes(pair.engine.get(), &request, sizeof(request));
        ReadResult result = readRequest(pair.prompt.get(), std::chrono::seconds(5));
        RequestFault fault = expectedFault(request);
        ASSERT_EQ(result.outcome,
                  fault == RequestFault::None ? ReadOutcome::Question : ReadOutcome::Malformed);
        ASSERT_EQ(result.fault, fault);
    }
}

// Half a record is sent and the engine end stays open. After 30 ms the reader must give TimedOut
// rather than Closed.
TEST(RequestFuzzTest, HalfARecordThatStaysHalfTimesOut) {
    SocketPair pair;
    PromptRequest request = prompt_test::makeRequest(1, "half");
    writeBytes(pair.engine.get(), &request, sizeof(request) / 2);
    ReadResult result = readRequest(pair.prompt.get(), std::chrono::milliseconds(30));
    EXPECT_EQ(result.outcome, ReadOutcome::TimedOut);
}

TEST(RequestFuzzTest, ReadingADescriptorThatIsNoSocketFails) {
    // -1 is not a descriptor at all, so the read fails with a nonzero error.
    ReadResult result = readRequest(-1, std::chrono::milliseconds(30));
    EXPECT_EQ(result.outcome, ReadOutcome::Failed);
    EXPECT_NE(result.error, 0);
}
