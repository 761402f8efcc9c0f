// A question for the warning dialog as the dialog uses it, made from a PromptRequest that came
// over a socket and is therefore checked field by field before anything of it is shown.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "prompt/prompt_message.h"

namespace corvantis::prompt {

struct PromptQuestion {
    uint32_t sequence = 0;
    QByteArray message;  // as the engine composed it (CR LF line ends), up to its NUL
    bool hideRemember = false;
    bool untilRestart = false;  // initial state of "Apply until system restart"
    bool remember = false;      // initial state of "Remeber and always allow"
    uint32_t processId = 0;     // the program's process; 0 when the engine did not know it
    uint32_t userId = 0;        // its real user
    QString userName;           // that user's name; empty when the system has none
};

enum class RequestFault {
    None,
    WrongMagic,
    WrongVersion,
    Unterminated,  // no NUL within the message field
    BadBoxState,   // a box flag other than 0 or 1
};

struct RequestCheck {
    RequestFault fault = RequestFault::None;
    PromptQuestion question;  // filled only when fault is None
};

// Checks a received request. The message is taken as it came, up to its NUL (it is made visible
// only where it is shown); the user name is read as UTF-8 up to its NUL or the end of its field;
// the reserved byte is ignored.
RequestCheck checkRequest(const PromptRequest& request);

// A short text for the log, e.g. "wrong magic".
const char* requestFaultText(RequestFault fault);

}  // namespace corvantis::prompt
