// Loading the item list from section "protection" of the configuration file and saving it back,
// with each permitted program's path and description in a section named after the program.
#include <new>

#include "config/config_file.h"
#include "config/profile_file.h"
#include "panel/item_text.h"
#include "panel/protected_items.h"
#include "platform/ascii_text.h"

namespace panel {

namespace {

constexpr char kProcPath[] = "ProcPath";
constexpr char kProcDesc[] = "ProcDesc";

// Section names compare without regard to case; a program section of this name would add its
// keys to the item section.
bool isItemSectionName(std::string_view name) {
    return platform::equalsIgnoringCase(TrimBlanks(name), config::kProtectionSection);
}

}  // namespace

int ProtectedItems::LoadProtectedItems() {
    itemList_.clear();
    currentItem = nullptr;
    const auto document = config::loadProfile(config::configFilePath());
    int count = 0;
    size_t used = 1;  // the zero that ends the section's buffer
    try {
        for (const config::ProfileEntry& entry : document->entries(config::kProtectionSection)) {
            // The entry as the section gives it: its key, '=' and its value.
            const size_t length = entry.key.size() + 1 + entry.value.size();
            // A line that would not fit whole ends the section; a long line ends the loading.
            if (used + length + 1 > kItemSectionBuffer || length >= kLongItemLine)
                break;
            used += length + 1;

            ProtectedItemNode* item = AddProtectedItem(TrimBlanks(entry.key));
            if (!item)
                break;
            ++count;
            // Each name before a ':' is a program; an empty one ends the list, and a name
            // without a ':' after it is not one.
            std::string value(TrimBlanks(entry.value));
            std::string_view rest = value;
            for (size_t colon = rest.find(':'); colon != std::string_view::npos && colon > 0;
                 colon = rest.find(':')) {
                const std::string_view program = rest.substr(0, colon);
                // An entry by path is its own path; a name finds it in its section.
                auto path =
                    document->value(program, kProcPath)
                        .value_or(program.find('/') == std::string_view::npos ? "" : program);
                auto description = document->value(program, kProcDesc).value_or("");
                if (!AddPermittedProgram(item, program, TrimBlanks(CutText(path, kMaxProgramText)),
                                         TrimBlanks(CutText(description, kMaxProgramText)), true)) {
                    return count;
                }
                rest.remove_prefix(colon + 1);
            }
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the items read so far stay.
    }
    return count;
}

bool ProtectedItems::SaveProtectedItems() const {
    bool complete = true;
    const bool written =
        config::updateProfile(config::configFilePath(), [&](config::ProfileDocument& document) {
            if (!document.emptySection(config::kProtectionSection))
                return false;
            for (const ProtectedItemNode& item : itemList_) {
                std::string value;
                for (const PermittedProgramNode& program : item.permitted) {
                    if (isItemSectionName(program.name) ||
                        !document.setValue(program.name, kProcPath, program.path) ||
                        !document.setValue(program.name, kProcDesc, program.description)) {
                        complete = false;
                    }
                    value += program.name;
                    value += ':';
                }
                if (!document.setValue(config::kProtectionSection, item.name, value))
                    complete = false;
            }
            return true;
        });
    return written && complete;
}

}  // namespace panel
