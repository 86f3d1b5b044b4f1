/*
 * Replaces and erases records by key, detaching a record that leaves before the table drops it.
 */
#include "gui/model/file_registry.h"

#include "gui/model/loaded_file.h"

namespace tarkel::gui {
namespace {

void detach(const std::shared_ptr<LoadedFile>& record, OwnerKey<FileRegistry> key) {
    if (record) record->detach(key);
}

}  // namespace

void FileRegistry::set(std::string key, std::shared_ptr<LoadedFile> record) {
    // Setting the record already held skips the detach, as it stays registered.
    if (const std::shared_ptr<LoadedFile>* held = table_.find(key); held && *held != record) detach(*held, {});
    table_.set(std::move(key), std::move(record));
}

bool FileRegistry::erase(std::string_view key) {
    const std::shared_ptr<LoadedFile>* held = table_.find(key);
    if (!held) return false;
    // Before the erase, since `held` points into the table.
    detach(*held, {});
    return table_.erase(key);
}

}  // namespace tarkel::gui
