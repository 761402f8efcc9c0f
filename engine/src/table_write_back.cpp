#include "table_write_back.h"

#include <memory>
#include <new>

#include "config/item_write_back.h"

namespace engine {

bool writeBackDriverTable(ItemStore& items, const std::string& configPath) {
    // The engine's own table is left alone: the service may be filling it at this moment.
    std::unique_ptr<ItemTable> table(new (std::nothrow) ItemTable());
    if (!table || !items.readDriverTable(*table))
        return false;
    return config::writeBackItems(configPath, *table);
}

}  // namespace engine
