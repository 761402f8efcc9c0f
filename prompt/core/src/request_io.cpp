/*
 * Reads one fixed-size PromptRequest from a stream socket within a deadline, and writes a
 * PromptAnswer back. RequestReader collects the record's bytes over as many receives as it takes,
 * keeping its count between calls. readRequest drives it, waits for the socket to become readable
 * between rounds, and hands a whole record to checkRequest. The outcomes and their texts tell the
 * caller why no question came.
 */
#include "prompt/request_io.h"

#include "platform/stream_socket.h"

namespace corvantis::prompt {

using Clock = std::chrono::steady_clock;

RequestReader::Step RequestReader::readAvailable(int fd) {
    // The record is filled in place as raw bytes, and received_ counts how far.
    auto* bytes = reinterpret_cast<char*>(&request_);
    // Loops until the record is whole or the socket has nothing more for now; a short receive only
    // advances received_.
    while (!complete()) {
        platform::Received got =
            platform::receiveWaiting(fd, bytes + received_, sizeof(request_) - received_);
        switch (got.status) {
            case platform::ReceiveStatus::Data:
                received_ += got.bytes;
                break;
            case platform::ReceiveStatus::WouldBlock:
                // Incomplete keeps the bytes received so far; the next call resumes where this one
                // stopped.
                return Step::Incomplete;
            // Reached only before the record is whole, a partial record included.
            case platform::ReceiveStatus::Closed:
                return Step::Closed;
            case platform::ReceiveStatus::Failed:
                error_ = got.error;
                return Step::Failed;
        }
    }
    return Step::Complete;
}

ReadResult readRequest(int fd, std::chrono::milliseconds timeout) {
    // One deadline covers the whole record: each wait gets only the time still left, so a slow
    // trickle of bytes cannot stretch it.
    const Clock::time_point deadline = Clock::now() + timeout;
    RequestReader reader;
    ReadResult result;
    for (;;) {
        switch (reader.readAvailable(fd)) {
            case RequestReader::Step::Complete: {
                RequestCheck check = checkRequest(reader.request());
                result.fault = check.fault;
                // A whole record that fails a check is Malformed, and its fault is kept for the
                // log.
                result.outcome = check.fault == RequestFault::None ? ReadOutcome::Question
                                                                   : ReadOutcome::Malformed;
                result.question = std::move(check.question);
                return result;
            }
            case RequestReader::Step::Closed:
                result.outcome = ReadOutcome::Closed;
                return result;
            case RequestReader::Step::Failed:
                result.outcome = ReadOutcome::Failed;
                result.error = reader.error();
                return result;
            case RequestReader::Step::Incomplete:
                break;
        }
        // The cast truncates, so a remainder under 1 ms counts as 0 and ends the read as timed
        // out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        int error = 0;
        if (left.count() <= 0 || !platform::waitReadable(fd, left, &error)) {
            // waitReadable returning false with no error code is a timeout; with an error code it
            // is a failure.
            result.outcome = error == 0 ? ReadOutcome::TimedOut : ReadOutcome::Failed;
            result.error = error;
            return result;
        }
    }
}

const char* readOutcomeText(ReadOutcome outcome) {
    switch (outcome) {
        case ReadOutcome::Question:
            return "request received";
        case ReadOutcome::Malformed:
            return "malformed request";
        case ReadOutcome::Closed:
            return "connection closed before a whole request";
        case ReadOutcome::TimedOut:
            return "no request in time";
        case ReadOutcome::Failed:
            return "socket error";
    }
    return "unknown";
}

bool writeAnswer(int fd, const PromptAnswer& answer, std::chrono::milliseconds timeout,
                 int* error) {
    // The record's in-memory layout is its wire format, and all 20 bytes are sent as they are.
    return platform::sendAll(fd, &answer, sizeof(answer), timeout, error);
}

}  // namespace corvantis::prompt
