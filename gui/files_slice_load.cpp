// FilesSlice, this file's share: the track registry's file-load worker: a registered recording read
// from disk into its buffer.
#include "gui/files_slice.h"
#include "gui/model/file_load_worker.h"
#include "gui/model/loaded_file.h"
#include "gui/window_context.h"

#include <utility>

namespace tarkel::gui {

void FilesSlice::_start_file_load(std::shared_ptr<LoadedFile> lf) {
    std::shared_ptr<ResultQueue> queue = ctx_._result_q;
    ctx_.workers.start(
        "file-load",
        [lf, queue = std::move(queue), probe = ctx_.deps.load_take](std::stop_token) {
            _file_load_worker(*lf, *queue, probe);
        },
        [lf] { lf->request_cancel({}); });
}

}  // namespace tarkel::gui
