// The table write-back after an always-allow answer: the driver's table, read through the item
// store (its lock keeps the read apart from the service's own item calls), goes into section
// "protection" of the configuration file through the configuration store's locked update, merged
// with the file (config::mergeBackItems) against the values the store last agreed on.
#pragma once

#include <string>

#include "item_store.h"

namespace engine {

// True when the table was read and the file updated; the driver's table then becomes the agreed
// values. A table that cannot be read leaves the file unchanged; a key that cannot be written is
// skipped and the others are still written.
bool writeBackDriverTable(ItemStore& items, const std::string& configPath);

}  // namespace engine
