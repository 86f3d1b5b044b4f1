// A slice other than the recorder renaming a take, where the recorder's Record
// (RecorderSlice::_on_recorder_record_clicked) is the way: a take's record is the recorder's to
// write.
#include "gui/files_slice.h"
#include "gui/model/loaded_file.h"

void rename(tarkel::gui::FilesSlice& files) { files.take_record("<live>/Recording 1", {})->name_take("Take", {}); }
