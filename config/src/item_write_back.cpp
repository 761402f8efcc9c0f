#include "config/item_write_back.h"

#include "config/config_file.h"
#include "config/profile_file.h"

namespace config {

bool writeBackItems(const std::string& path, std::span<const ItemLine> items) {
    return updateProfile(path, [&](ProfileDocument& document) {
        for (const ItemLine& item : items) {
            // A name that cannot be a key (line break, '=') is skipped; the rest are written.
            (void)document.setValue(kProtectionSection, item.name, item.programs);
        }
        return true;
    });
}

}  // namespace config
