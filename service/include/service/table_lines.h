// The driver's item table as the lines of the table write-back.
#pragma once

#include <vector>

#include "config/item_write_back.h"
#include "vestral.h"

namespace service {

// The first `table.Count` records of `table` (at most 1000), in table order, each as its first
// name-length bytes and first string-length bytes. A record whose lengths are out of range
// (name 1 to 256, string up to 1000 bytes) is left out. The lines point into `table`.
std::vector<config::ItemLine> tableLines(const ItemTable& table);

}  // namespace service
