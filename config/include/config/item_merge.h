// Three-way merge of an item's permitted-program string ("VI:LESS:", each program ending in ':'),
// so that a write-back of the driver's table adds what the driver added without undoing what was
// changed in the file meanwhile. Plain string work: no file, no lock.
#pragma once

#include <string>
#include <string_view>

namespace config {

// `base`: the value the file and the driver last agreed on (as loaded, or as last written back);
// `file`: the file's value now; `driver`: the driver's value now.
// The result is the file's value with the programs the driver added since `base` appended (in the
// driver's order, each once) and the ones it dropped since `base` taken out. Programs removed from
// the file since `base` stay removed; everything else keeps the file's order and spelling.
// Programs compare without regard to ASCII case. An unterminated last program counts as one.
std::string mergePrograms(std::string_view base, std::string_view file, std::string_view driver);

}  // namespace config
