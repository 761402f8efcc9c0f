// Loading the protected items of the configuration file into the engine, and writing the
// driver's table back into the file. Both run on the service framework's thread only.
#pragma once

#include <string>
#include <string_view>

namespace service {

// The permitted-program string passed for an item with an empty value: the item is protected
// and only the system's own process is permitted, so a listed folder is never left open.
inline constexpr std::string_view kNoProgramPermitted = "SYSTEM:";

// Starts the engine afresh (FM_Init), empties the driver's table, and loads every key=value line
// of `section` as an item (names and values as they stand; the engine refuses what it does not
// take and keeps the rest as written), then applies the table when it holds at least one item. A
// name on two lines is offered twice, each time with the value a read of that name gives (the first
// line's).
// Returns true when the engine holds the items (also for a missing or empty section, or when
// every line was refused); false when FM_Init ("FM_INIT failed!" goes to the event log),
// FM_ClearItems or FM_ApplyItems failed.
bool loadConfig(std::string_view section);

// Writes the whole of the driver's item table into section "protection". Returns false when the
// engine had no table to give or the file could not be written. The service's stop does not use
// it: the engine merges each "always allow" answer into the file itself (table_write_back), and a
// whole table written at the stop would bring back what was removed from the file since.
bool saveItems();

}  // namespace service
