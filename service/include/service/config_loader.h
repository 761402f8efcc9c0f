// Loading the protected items of the configuration file into the engine, and writing the
// driver's table back into the file. Both run on the service framework's thread only.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace service {

// The permitted-program string passed for an item with an empty value: the item is protected
// and only the system's own process is permitted, so a listed folder is never left open.
inline constexpr std::string_view kNoProgramPermitted = "SYSTEM:";

// The items as loaded at the start: name (upper-cased, so that lookups ignore case as matching
// does) -> permitted-program string as the engine took it (as written in the file).
struct LoadedItems {
    std::map<std::string, std::string> programs;
};

// Starts the engine afresh (FM_Init), empties the driver's table, and loads every key=value line
// of `section` as an item (names and values as they stand; the engine refuses what it does not
// take and keeps the rest as written), then applies the table when it holds at least one item. A
// name on two lines is offered twice, each time with the value a read of that name gives (the first
// line's).
// Returns true when the engine holds the items (also for a missing or empty section, or when
// every line was refused); false when FM_Init ("FM_INIT failed!" goes to the event log),
// FM_ClearItems or FM_ApplyItems failed.
// `loaded`, when given, receives the items as the engine took them, for saveItems.
bool loadConfig(std::string_view section, LoadedItems* loaded = nullptr);

// Writes the driver's item table into section "protection" (the table write-back). Returns
// false when the engine had no table to give or the file could not be written.
//
// With `loaded`, only what the driver itself changed since the start is written (programs
// added by "always allow" answers), and only where the file still holds the value that was
// loaded: the list that the control panel saved before it restarted the service stays as
// saved (deleted items stay deleted, edited values stay edited).
bool saveItems(const LoadedItems* loaded = nullptr);

}  // namespace service
