/*
 * Connects the in-memory ProfileDocument to the file on disk. Reads pass through loadProfile,
 * which hands back a cached parse while the file's identity is unchanged. Writes go through
 * updateProfile, which reparses the contents under the writers' lock, applies an edit, stores the
 * result and puts the stored document in the cache, so the next read parses nothing.
 */
#include "config/profile_file.h"

#include "config/config_file.h"
#include "platform/file_store.h"
#include "platform/file_update.h"
#include "profile_cache.h"

namespace config {

using detail::ProfileCache;

namespace {
// Each attempt but the last lost the race to create a missing file to another writer.
constexpr int kUpdateAttempts = 4;
}  // namespace

std::shared_ptr<const ProfileDocument> loadProfile(const std::string& path) {
    // When no identity can be taken, the cache is skipped.
    if (auto identity = platform::fileIdentity(path)) {
        if (auto cached = ProfileCache::processWide().find(path, *identity))
            return cached;
    }
    platform::FileSnapshot snapshot = platform::readFileSnapshot(path);
    // A failed read gives an empty document, and nothing is cached for it.
    if (snapshot.status != platform::FileReadStatus::Ok) {
        return std::make_shared<const ProfileDocument>();
    }
    auto document =
        std::make_shared<const ProfileDocument>(ProfileDocument::parse(snapshot.content));
    // The cache is keyed on the identity taken with this content, so a change made after the read
    // shows up as a new identity on the next call.
    ProfileCache::processWide().store(path, snapshot.identity, document);
    return document;
}

std::string readProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              size_t maxChars) {
    auto document = loadProfile(path);
    std::string_view value = document->value(section, key).value_or(defaultValue);
    // The cut applies to the default too; a maxChars of 0 gives an empty string.
    return std::string(value.substr(0, maxChars));
}

std::vector<ProfileEntry> readProfileSection(const std::string& path, std::string_view section) {
    return loadProfile(path)->entries(section);
}

bool updateProfile(const std::string& path, const std::function<bool(ProfileDocument&)>& edit) {
    for (int attempt = 0; attempt < kUpdateAttempts; ++attempt) {
        // Read afresh under the lock: the cache may not yet show another writer's last change.
        auto update = platform::FileUpdate::begin(path);
        if (!update)
            return false;  // never overwrite what we could not read or may not write
        ProfileDocument document = ProfileDocument::parse(update->content());
        if (!edit(document))
            return false;
        std::string contents = document.serialize();
        // Unchanged contents count as success without a write, so an edit that changes nothing
        // leaves the file and its times alone.
        if (contents == update->content())
            return true;
        switch (update->store(contents, kConfigGroup)) {
            case platform::FileUpdate::StoreResult::Stored:
                ProfileCache::processWide().store(
                    path, update->identity(),
                    std::make_shared<const ProfileDocument>(std::move(document)));
                return true;
            case platform::FileUpdate::StoreResult::Failed:
                return false;
            // On a race the next pass begins a fresh update and runs edit again on what the other
            // writer stored; after kUpdateAttempts passes the call fails.
            case platform::FileUpdate::StoreResult::Raced:
                break;
        }
    }
    return false;
}

bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    return updateProfile(
        path, [&](ProfileDocument& document) { return document.setValue(section, key, value); });
}

bool emptyProfileSection(const std::string& path, std::string_view section) {
    return updateProfile(path,
                         [&](ProfileDocument& document) { return document.emptySection(section); });
}

}  // namespace config
