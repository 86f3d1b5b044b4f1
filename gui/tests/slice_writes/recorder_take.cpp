// Another slice marking a slot as recording itself, where Record
// (RecorderSlice::_on_recorder_record_clicked) is the way.
#include "gui/recorder_slice.h"

void mark(tarkel::gui::RecorderSlice& recorder) { recorder._recording_path = "<live>/Recording 1"; }
