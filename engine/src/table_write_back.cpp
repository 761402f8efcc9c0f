#include "table_write_back.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "config/item_write_back.h"

namespace engine {

bool writeBackDriverTable(ItemStore& items, const std::string& configPath) {
    // The engine's own table is left alone: the service may be filling it at this moment.
    std::unique_ptr<ItemTable> table(new (std::nothrow) ItemTable());
    if (!table || !items.readDriverTable(*table))
        return false;
    // The store vetted the count and every length; each key and value is exactly as stored.
    std::vector<config::ItemLine> lines;
    lines.reserve(table->Count);
    for (uint32_t i = 0; i < std::min<uint32_t>(table->Count, VESTRAL_ITEMS_MAX); ++i) {
        const ProtectedItem& item = table->Items[i];
        lines.push_back({std::string_view(item.Name, item.NameLength),
                         std::string_view(item.Programs, item.ProgramsLength)});
    }
    // Merged with the file as it is now: what was changed there since the last agreement (a
    // program or an item the panel removed) stays, and only the driver's own changes go in.
    if (!config::mergeBackItems(configPath, items.agreedValues(), lines))
        return false;
    config::ItemValues agreed;
    for (const config::ItemLine& line : lines)
        agreed.emplace(config::itemKey(line.name), std::string(line.programs));
    items.setAgreedValues(std::move(agreed));
    return true;
}

}  // namespace engine
