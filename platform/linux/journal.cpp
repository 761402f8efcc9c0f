/*
 * Sends structured entries to the systemd journal when its socket exists. systemJournal checks for
 * the socket only on its first call; from then on it hands every caller the same SystemdJournal,
 * or nullptr for the rest of the process when the socket was missing. send turns a message, its
 * priority and extra fields into "NAME=value" items and passes them all in one sd_journal_sendv
 * call.
 */
#include "platform/journal.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <string>
#include <vector>

namespace platform {
namespace {

class SystemdJournal final : public JournalSink {
  public:
    void send(JournalPriority priority, std::string_view message,
              std::span<const JournalField> fields) override {
        std::vector<std::string> items;
        items.reserve(fields.size() + 2);
        items.push_back("MESSAGE=" + std::string(message));
        // Only Warning maps to LOG_WARNING; every other priority is logged as LOG_INFO.
        items.push_back(priority == JournalPriority::Warning
                            ? "PRIORITY=" + std::to_string(LOG_WARNING)
                            : "PRIORITY=" + std::to_string(LOG_INFO));
        for (const JournalField& field : fields) {
            std::string item(field.name);
            item += '=';
            item += field.value;
            items.push_back(std::move(item));
        }
        // sendv takes values with any bytes (line breaks included) as they are.
        std::vector<iovec> vector;
        // The iovecs are taken only once items is complete: each one points into a string of
        // items, which must stay unchanged until sd_journal_sendv returns.
        vector.reserve(items.size());
        for (std::string& item : items)
            vector.push_back(iovec{item.data(), item.size()});
        ::sd_journal_sendv(vector.data(), static_cast<int>(vector.size()));
    }
};

}  // namespace

std::shared_ptr<JournalSink> systemJournal() {
    static const std::shared_ptr<JournalSink> journal = []() -> std::shared_ptr<JournalSink> {
        struct stat st {};
        if (::stat("/run/systemd/journal/socket", &st) != 0 || !S_ISSOCK(st.st_mode))
            return nullptr;
        return std::make_shared<SystemdJournal>();
    }();
    return journal;
}

}  // namespace platform
