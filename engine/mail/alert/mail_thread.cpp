/*
 * Hands one alert mail to a detached sending thread and picks the charset label of alert text.
 * StartMailThread packs its arguments into a heap MailJob and passes the pointer to
 * MailThreadProc. That thread takes ownership, delivers through DeliverMail, and reports a failure
 * through the job's callback or ReportMailFailure. It then frees the job and finally runs
 * `finished`.
 */
#include "alert/mail_thread.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <thread>

#include "alert/mail_delivery.h"

namespace mail {
namespace {

// Checks one sequence at a time. The lead byte fixes how many continuation bytes follow and
// narrows the range of the first one; for example, lead 0xE0 needs a second byte from 0xA0 to
// 0xBF.
bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Bytes that may follow the lead: no overlong forms, no surrogates, nothing past U+10FFFF.
        size_t extra;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // A truncated sequence fails here, for example a multi-byte lead as the last byte.
        if (text.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

const char* AlertCharset(const std::string& text) {
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Empty text counts as ASCII and gets "iso-8859-1".
    return !ascii && isValidUtf8(text) ? "utf-8" : "iso-8859-1";
}

bool StartMailThread(std::string server, std::string loginName, std::string password,
                     std::string sender, std::string recipient, std::string subject,
                     std::string body, std::string attachmentPath, MailThreadOptions options) {
    std::unique_ptr<MailJob> job(new (std::nothrow) MailJob);
    if (!job)
        return false;
    try {
        *job = MailJob{std::move(server), std::move(loginName),      std::move(password),
                       std::move(sender), std::move(recipient),      std::move(subject),
                       std::move(body),   std::move(attachmentPath), std::move(options)};
        // This construction may throw; until the release below, the unique_ptr still owns the job
        // and frees it. Detaching is required, because destroying a joinable std::thread ends the
        // program.
        std::thread thread(MailThreadProc, job.get());
        job.release();  // the thread owns it now
        thread.detach();
    } catch (...) {
        return false;  // out of memory or no thread: this mail is lost
    }
    return true;
}

int MailThreadProc(MailJob* rawJob) {
    std::unique_ptr<MailJob> job(rawJob);
    std::function<void()> finished;
    try {
        if (job) {
            // Moved out of the job first, so it still exists after the job is freed.
            finished = std::move(job->options.finished);
            DeliveryOutcome outcome = DeliverMail(*job);
            if (!outcome.delivered) {
                const std::string line = DescribeFailedDelivery(outcome, job->password);
                if (job->options.reportFailure) {
                    job->options.reportFailure(line);
                } else {
                    ReportMailFailure(line);
                }
            }
        }
    } catch (...) {
        // Out of memory: the mail is lost, and so may be its report; the thread just ends.
    }
    // The job is freed before `finished` runs, even when delivery threw.
    job.reset();
    if (finished)
        finished();
    return 0;
}

}  // namespace mail
