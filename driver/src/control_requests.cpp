// The control codes of both devices: what each request does to the driver's state and what it
// returns. The device type in the upper half of a code must match the device it arrives on.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "filter_driver.h"
#include "process_info.h"

namespace vestrald {

namespace {

// Copies the first four bytes of the input in host byte order; every caller checks that the input
// holds at least four bytes before calling.
uint32_t readWord(const std::vector<uint8_t>& input) {
    uint32_t value = 0;
    std::memcpy(&value, input.data(), sizeof(value));
    return value;
}

// A four-byte output buffer holding the value in host byte order.
std::vector<uint8_t> wordOutput(uint32_t value) {
    std::vector<uint8_t> out(sizeof(value));
    std::memcpy(out.data(), &value, sizeof(value));
    return out;
}

// An eventfd is recognised only by the exact name its descriptor path reports; any other name
// gives false.
bool isEventFd(int fd) {
    return pathOfDescriptor(fd) == "anon_inode:[eventfd]";
}

}  // namespace

ControlResult FilterDriver::control(const Connection& connection, uint32_t code,
                                    const std::vector<uint8_t>& input, uint32_t outLen,
                                    platform::UniqueFd passedFd) {
    // The upper 16 bits of the code carry the device type, so a code 0xABCD0010 is checked against
    // type 0xABCD.
    uint32_t deviceType = code >> 16;
    bool monitor =
        connection.device == Device::Monitor && deviceType == VESTRAL_DEVICE_TYPE_MONITOR;
    bool control =
        connection.device == Device::Control && deviceType == VESTRAL_DEVICE_TYPE_CONTROL;
    // A code meant for the other device, or one arriving on the wrong kind of connection, fails
    // with ENOTTY before permission is checked.
    if (!monitor && !control)
        return ControlResult::fail(ENOTTY);
    // Permission depends on the peer and the exact code, and is checked only once the device
    // matches.
    if (!mayRequest(connection.peer, code))
        return ControlResult::fail(EPERM);
    if (monitor)
        return monitorRequest(code, input, outLen);
    return controlRequest(connection, code, input, outLen, std::move(passedFd));
}

ControlResult FilterDriver::monitorRequest(uint32_t code, const std::vector<uint8_t>& input,
                                           uint32_t outLen) {
    switch (code) {
        case IOCTL_VESTRAL_GET_VERSION:
            // The version needs room for four bytes of output; a smaller outLen fails with EINVAL
            // instead of being cut short.
            if (outLen < sizeof(uint32_t))
                return ControlResult::fail(EINVAL);
            return {true, 0, wordOutput(VESTRAL_INTERFACE_VERSION)};
        case IOCTL_VESTRAL_STARTUP:
            // Startup succeeds with no output and changes no state.
            return {};
        case IOCTL_VESTRAL_SET_DRIVES: {
            if (input.size() < sizeof(uint32_t))
                return ControlResult::fail(EINVAL);
            uint32_t mask = readWord(input);
            {
                std::unique_lock lock(state_);
                driveMask_ = mask;
            }
            // The rules are recomputed only after the exclusive lock on state_ is released.
            rulesChanged();
            ControlResult result;
            // The mask is echoed only when the caller left room for it; with a smaller outLen the
            // request still succeeds, with empty output.
            if (outLen >= sizeof(uint32_t))
                result.output = wordOutput(mask);
            return result;
        }
        case IOCTL_VESTRAL_SET_FILTER: {
            if (input.size() < sizeof(MonitorFilter))
                return ControlResult::fail(EINVAL);
            std::unique_lock lock(state_);
            // The filter is copied byte for byte; input beyond sizeof(MonitorFilter) is ignored.
            std::memcpy(&monitorFilter_, input.data(), sizeof(monitorFilter_));
            return {};
        }
        case IOCTL_VESTRAL_SET_TIME_MODE: {
            if (input.empty())
                return ControlResult::fail(EINVAL);
            std::unique_lock lock(state_);
            // Only the first input byte is used; the rest is ignored.
            timeStampMode_ = input[0];
            return {};
        }
        case IOCTL_VESTRAL_START_CAPTURE: {
            if (input.size() < sizeof(uint32_t))
                return ControlResult::fail(EINVAL);
            {
                std::unique_lock lock(state_);
                // The parameter is stored before events_ begins capturing.
                captureParameter_ = readWord(input);
            }
            events_.setCapture(true);
            return {};
        }
        case IOCTL_VESTRAL_STOP_CAPTURE:
            events_.setCapture(false);
            return {};
        case IOCTL_VESTRAL_READ_EVENTS: {
            ControlResult result;
            // The buffer is sized to outLen for events_.read and then shrunk to the byte count it
            // returns; an outLen of 0 gives empty output.
            result.output.resize(outLen);
            result.output.resize(events_.read(result.output.data(), outLen));
            return result;
        }
        default:
            return ControlResult::fail(ENOTTY);
    }
}

ControlResult FilterDriver::controlRequest(const Connection& connection, uint32_t code,
                                           const std::vector<uint8_t>& input, uint32_t outLen,
                                           platform::UniqueFd passedFd) {
    switch (code) {
        case IOCTL_CONTROL_SET_QUESTION_EVENT:
            return setQuestionEvent(connection, input, std::move(passedFd));
        case IOCTL_CONTROL_FETCH_QUESTION: {
            // Needs room for a whole AccessQuestion, which is then copied out whole whatever the
            // larger outLen.
            if (outLen < sizeof(AccessQuestion))
                return ControlResult::fail(EINVAL);
            AccessQuestion question;
            questions_.fetch(question);
            ControlResult result;
            result.output.resize(sizeof(question));
            std::memcpy(result.output.data(), &question, sizeof(question));
            return result;
        }
        case IOCTL_CONTROL_REPLY:
            return reply(input);
        case IOCTL_CONTROL_FOLLOW_UP:
            // The decision took effect with the reply; the follow-up only confirms it.
            if (input.size() < sizeof(AccessQuestion))
                return ControlResult::fail(EINVAL);
            return {};
        case IOCTL_CONTROL_APPLY_ITEMS: {
            int error;
            {
                std::unique_lock lock(state_);
                // A nonzero result from apply becomes the request's error and skips rulesChanged,
                // so a rejected batch leaves the index untouched.
                error = rules_.apply(input.data(), input.size());
            }
            if (error)
                return ControlResult::fail(static_cast<uint32_t>(error));
            rulesChanged();
            return {};
        }
        case IOCTL_CONTROL_CLEAR_ITEMS: {
            std::unique_lock lock(state_);
            // The lock ends with this block, so rulesChanged below runs without it.
            rules_.clear();
        }
            rulesChanged();
            return {};
        case IOCTL_CONTROL_GET_ITEMS: {
            if (outLen < sizeof(ItemTable))
                return ControlResult::fail(EINVAL);
            auto table = std::make_unique<ItemTable>();
            {
                // A shared lock is enough because toTable only reads the rules; the table is
                // filled on the heap and copied out whole.
                std::shared_lock lock(state_);
                rules_.toTable(*table);
            }
            ControlResult result;
            result.output.resize(sizeof(ItemTable));
            std::memcpy(result.output.data(), table.get(), sizeof(ItemTable));
            return result;
        }
        case IOCTL_CONTROL_PROTECT_ON:
        case IOCTL_CONTROL_PROTECT_OFF:
        case IOCTL_CONTROL_EXE_ON:
        case IOCTL_CONTROL_EXE_OFF: {
            // Each pair sets one flag: the protection codes set protection_, and the executable
            // codes set executableProtection_.
            bool protectionSwitch =
                code == IOCTL_CONTROL_PROTECT_ON || code == IOCTL_CONTROL_PROTECT_OFF;
            {
                std::unique_lock lock(state_);
                if (protectionSwitch)
                    protection_ = code == IOCTL_CONTROL_PROTECT_ON;
                else
                    executableProtection_ = code == IOCTL_CONTROL_EXE_ON;
            }
            // The index follows the items and the protection switch, not executable protection.
            rulesChanged(protectionSwitch);
            return {};
        }
        default:
            return ControlResult::fail(ENOTTY);
    }
}

ControlResult FilterDriver::setQuestionEvent(const Connection& connection,
                                             const std::vector<uint8_t>& input,
                                             platform::UniqueFd passedFd) {
    if (input.size() < sizeof(uint32_t))
        return ControlResult::fail(EINVAL);
    // A word of zero detaches the engine: pending questions are withdrawn as denied and the engine
    // is recorded as (0, 0), all under engineMutex_. The denials are settled only once that mutex
    // is released.
    if (readWord(input) == 0) {
        std::vector<Outcome> denied;
        {
            std::lock_guard lock(engineMutex_);
            denied = questions_.withdraw("DENY ENGINE WITHDREW");
            engineIsLocked(0, 0);
        }
        settle(std::move(denied));
        return {};
    }
    // A nonzero word needs a passed descriptor (EBADF without one), and that descriptor must be an
    // eventfd (EINVAL otherwise).
    if (!passedFd)
        return ControlResult::fail(EBADF);
    // Only an eventfd: a write to it never blocks the driver, unlike a pipe or a file.
    if (!isEventFd(passedFd.get()))
        return ControlResult::fail(EINVAL);
    std::lock_guard lock(engineMutex_);
    // The event descriptor, the connection id and the peer pid are recorded together under
    // engineMutex_.
    questions_.setQuestionEvent(std::move(passedFd), connection.id);
    engineIsLocked(connection.id, connection.peer.pid);
    return {};
}

ControlResult FilterDriver::reply(const std::vector<uint8_t>& input) {
    if (input.size() < sizeof(AccessQuestion))
        return ControlResult::fail(EINVAL);
    auto question = std::make_unique<AccessQuestion>();
    std::memcpy(question.get(), input.data(), sizeof(AccessQuestion));
    // The reply is copied into a heap AccessQuestion and matched against the pending questions by
    // questions_.
    Answer answer = questions_.reply(*question);
    // A reply to a question that is already settled (expired) succeeds and changes nothing: a
    // failed reply would end the engine's question thread.
    if (!answer.known)
        return {};
    // The answered question's own outcomes are settled first, before any decision is remembered or
    // shared.
    settle(std::move(answer.outcomes));

    const PendingQuestion& asked = answer.question;
    std::vector<Outcome> also;
    // An until-restart decision goes into memory_ and then settles matching pending questions the
    // same way. When the item name is empty the file path must match too; for example, a question
    // about file /x does not settle another from the same program about /y.
    if (answer.decision == AllowUntilRestart || answer.decision == DenyUntilRestart) {
        bool allow = answer.decision == AllowUntilRestart;
        {
            std::unique_lock lock(state_);
            memory_.remember(asked.programPath, asked.itemName, asked.filePath, allow);
        }
        // Questions of the same program about the same item (or file) share the decision.
        also = questions_.settleWhere(
            [&](const PendingQuestion& other) -> std::optional<bool> {
                if (other.programPath != asked.programPath || other.itemName != asked.itemName)
                    return std::nullopt;
                if (asked.itemName.empty() && other.filePath != asked.filePath)
                    return std::nullopt;
                return allow;
            },
            "ALLOW REMEMBERED", "DENY REMEMBERED");
    } else if (answer.decision == AllowAlways && !asked.itemName.empty()) {
        {
            std::unique_lock lock(state_);
            // The opener's executable by its full path: a program of the same name elsewhere
            // is still asked about.
            rules_.permitAlways(asked.itemName, asked.programPath);
        }
        also = questions_.settleWhere(
            [&](const PendingQuestion& other) -> std::optional<bool> {
                if (other.programPath != asked.programPath || other.itemName != asked.itemName)
                    return std::nullopt;
                return true;
            },
            "ALLOW ALWAYS", "");
    }
    // When neither branch ran, `also` is empty and nothing further is settled.
    settle(std::move(also));
    return {};
}

}  // namespace vestrald
