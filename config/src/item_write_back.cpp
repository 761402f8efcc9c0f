/*
 * Writes the driver's item table into section "protection", either outright or merged against the
 * last agreed values, each inside one updateProfile call so readers see every item change
 * together.
 */
#include "config/item_write_back.h"

#include "config/config_file.h"
#include "config/item_merge.h"
#include "config/profile_file.h"
#include "platform/ascii_text.h"

namespace config {

bool writeBackItems(const std::string& path, std::span<const ItemLine> items) {
    return updateProfile(path, [&](ProfileDocument& document) {
        for (const ItemLine& item : items) {
            // A name that cannot be a key (line break, '=') is skipped; the rest are written.
            (void)document.setValue(kProtectionSection, item.name, item.programs);
        }
        // Returns true even when some items were skipped, so the others are still stored.
        return true;
    });
}

std::string itemKey(std::string_view name) {
    return platform::upperAscii(name);
}

bool mergeBackItems(const std::string& path, const ItemValues& base,
                    std::span<const ItemLine> driver) {
    return updateProfile(path, [&](ProfileDocument& document) {
        for (const ItemLine& item : driver) {
            const std::optional<std::string_view> inFile =
                document.value(kProtectionSection, item.name);
            if (!inFile)
                continue;  // taken out of the file since: stays out
            const auto agreed = base.find(itemKey(item.name));
            // With no base entry the file's value stands in as base, so the result becomes the
            // driver's programs, kept in the file's order where they overlap.
            const std::string_view before = agreed != base.end() ? agreed->second : *inFile;
            const std::string merged = mergePrograms(before, *inFile, item.programs);
            // An equal value leaves the line's bytes untouched.
            if (merged != *inFile)
                (void)document.setValue(kProtectionSection, item.name, merged);
        }
        return true;
    });
}

}  // namespace config
