#include "service/config_loader.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "config/config_file.h"
#include "config/item_write_back.h"
#include "config/profile_file.h"
#include "platform/ascii_text.h"
#include "platform/event_log.h"
#include "service/service_name.h"
#include "service/table_lines.h"
#include "vestral.h"

namespace service {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Item names are looked up without regard to case, as the driver matches them.
std::string nameKey(std::string_view name) {
    return platform::upperAscii(trimmed(name));
}

// What the engine made of a line's value: the value as written, "SYSTEM:" for an empty one.
std::string programsAsLoaded(std::string_view value) {
    return value.empty() ? std::string(kNoProgramPermitted) : std::string(trimmed(value));
}

}  // namespace

bool loadConfig(std::string_view section, LoadedItems* loaded) {
    if (FM_Init() == 0) {
        platform::writeEventLog(platform::EventType::Error, kServiceName, "FM_INIT failed!");
        return false;
    }
    if (FM_ClearItems() == 0)
        return false;

    // One entry for each line, a name that occurs twice with the value stored for that name.
    const auto entries = config::readProfileSection(config::configFilePath(), section);
    constexpr size_t kMaxLength = std::numeric_limits<uint32_t>::max();
    ItemTable* table = nullptr;
    for (const config::ProfileEntry& entry : entries) {
        if (entry.key.empty())
            continue;
        std::string_view programs = entry.value.empty() ? kNoProgramPermitted : entry.value;
        // Lengths the engine's 32-bit arguments cannot carry would reach it cut short.
        if (entry.key.size() > kMaxLength || programs.size() > kMaxLength)
            continue;
        table = FM_AddItems(entry.key.data(), static_cast<uint32_t>(entry.key.size()),
                            programs.data(), static_cast<uint32_t>(programs.size()));
    }
    // Taken before the apply, which hands the table to the driver and releases it.
    if (loaded) {
        loaded->programs.clear();
        if (table)
            for (const config::ItemLine& line : tableLines(*table))
                loaded->programs.emplace(nameKey(line.name), line.programs);
    }
    if (table && table->Count > 0 && FM_ApplyItems() == 0) {
        FM_ResetItems();
        return false;
    }
    return true;
}

bool saveItems(const LoadedItems* loaded) {
    const ItemTable* table = FM_GetItems();
    if (!table)
        return false;
    const std::string path = config::configFilePath();
    std::vector<config::ItemLine> lines = tableLines(*table);
    if (!loaded)
        return config::writeBackItems(path, lines);

    // The file as it is now, name -> value as the engine would take it (first line of a name).
    std::map<std::string, std::string> inFile;
    for (const config::ProfileEntry& entry : config::readProfileSection(path, "protection"))
        if (!entry.key.empty())
            inFile.emplace(nameKey(entry.key), programsAsLoaded(entry.value));
    std::vector<config::ItemLine> changed;
    for (const config::ItemLine& line : lines) {
        const std::string name = nameKey(line.name);
        auto atStart = loaded->programs.find(name);
        auto now = inFile.find(name);
        if (atStart == loaded->programs.end() || atStart->second == line.programs)
            continue;  // not the driver's change
        if (now == inFile.end() || now->second != atStart->second)
            continue;  // removed or edited in the file since the start, or already written
        changed.push_back(line);
    }
    return config::writeBackItems(path, changed);
}

}  // namespace service
