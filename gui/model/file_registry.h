#pragma once
#include "foundation/ordered_map.h"  // the table held by value
#include "gui/model/file_events.h"   // FileEvents held by value

#include <cstddef>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>

namespace tarkel::gui {

class LoadedFile;  // gui/model/loaded_file.h

/// The main window's registry of loaded files and live takes: one record per file key, in
/// registry order (a replaced key keeps its place). A record that leaves it, dropped or replaced
/// by another, is marked `detached` (release) on the way out, so the workers and queued callbacks
/// still holding it stop. It carries the file events the files slice publishes along each file's
/// life (gui/model/file_events.h).
///
/// Read through a const registry, a record is const: only the holder of the registry itself (the
/// files slice) reaches a record it can write. GUI thread.
class FileRegistry {
public:
    /// A key and its record, as a const registry hands them out; the key is the registry's own.
    using Item = std::pair<const std::string&, std::shared_ptr<const LoadedFile>>;

    /// The record under `key`, or null.
    [[nodiscard]] std::shared_ptr<const LoadedFile> find(std::string_view key) const { return held(key); }
    /// The same record, writable.
    [[nodiscard]] std::shared_ptr<LoadedFile> find(std::string_view key) { return held(key); }
    [[nodiscard]] bool empty() const { return table_.empty(); }
    [[nodiscard]] std::size_t size() const { return table_.size(); }
    /// Every key and record in registry order, read where they are held: valid until the registry
    /// next changes.
    [[nodiscard]] auto items() const { return table_.items() | std::views::transform(as_item); }

    /// Puts `record` under `key`; a different record held there before is detached.
    void set(std::string key, std::shared_ptr<LoadedFile> record);
    /// Drops the record under `key` and detaches it; false when the key holds none.
    bool erase(std::string_view key);

    /// The life-cycle events of the files held here.
    [[nodiscard]] FileEvents& events() { return events_; }

private:
    using Table = foundation::OrderedMap<std::string, std::shared_ptr<LoadedFile>>;

    // The record under `key`, or null; the public find hands it out const through a const registry.
    [[nodiscard]] std::shared_ptr<LoadedFile> held(std::string_view key) const {
        const std::shared_ptr<LoadedFile>* found = table_.find(key);
        return found ? *found : nullptr;
    }
    [[nodiscard]] static Item as_item(const Table::Item& item) { return {item.first, item.second}; }

    Table table_;
    FileEvents events_;
};

}  // namespace tarkel::gui
