#include "service/table_lines.h"

#include <algorithm>

namespace service {

std::vector<config::ItemLine> tableLines(const ItemTable& table) {
    // The count and lengths come from the driver: never read past a record or the table.
    const uint32_t count = std::min<uint32_t>(table.Count, VESTRAL_ITEMS_MAX);
    std::vector<config::ItemLine> lines;
    lines.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const ProtectedItem& item = table.Items[i];
        if (item.NameLength == 0 || item.NameLength > VESTRAL_ITEM_NAME_MAX ||
            item.ProgramsLength > VESTRAL_ITEM_PROGRAMS_MAX)
            continue;
        lines.push_back({std::string_view(item.Name, item.NameLength),
                         std::string_view(item.Programs, item.ProgramsLength)});
    }
    return lines;
}

}  // namespace service
