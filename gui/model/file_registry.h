#pragma once
#include "foundation/ordered_map.h"  // the table held by value
#include "gui/model/file_events.h"   // FileEvents held by value

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    using Item = std::pair<std::string, std::shared_ptr<const LoadedFile>>;

    [[nodiscard]] const std::shared_ptr<const LoadedFile>* find(std::string_view key) const { return view_.find(key); }
    /// The same record, writable.
    [[nodiscard]] const std::shared_ptr<LoadedFile>* find(std::string_view key) {
        return std::as_const(table_).find(key);
    }
    [[nodiscard]] bool empty() const { return table_.empty(); }
    [[nodiscard]] std::size_t size() const { return table_.size(); }
    [[nodiscard]] const std::vector<Item>& items() const { return view_.items(); }

    /// Puts `record` under `key`; a different record held there before is detached.
    void set(std::string key, std::shared_ptr<LoadedFile> record);
    /// Drops the record under `key` and detaches it; false when the key holds none.
    bool erase(std::string_view key);

    /// The life-cycle events of the files held here.
    [[nodiscard]] FileEvents& events() { return events_; }

private:
    foundation::OrderedMap<std::string, std::shared_ptr<LoadedFile>> table_;
    // The same keys and records in the same order, each as a const record.
    foundation::OrderedMap<std::string, std::shared_ptr<const LoadedFile>> view_;
    FileEvents events_;
};

}  // namespace tarkel::gui
