#pragma once
#include "gui/model/loaded_file.h"
#include "gui/model/render_cache.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/waveform_plot.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QStandardItemModel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A test window over fakes with recordings, blocks and tracks registered through the probe, for
// the tests of the slices that drive panes: normalisation off (a pane shows the very buffer it is
// given) and every status text recorded.
namespace tarkel::gui::testing {

/// A loaded recording of `frames` frames under `key` (its basename the key's last component),
/// column c holding 0.1 x (c + 1) throughout.
inline std::shared_ptr<LoadedFile> recording(const std::string& key, int channels, int rate, std::size_t frames) {
    signal::AudioBuffer audio = signal::AudioBuffer::matrix(frames, static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) audio(f, static_cast<std::size_t>(c)) = 0.1f * static_cast<float>(c + 1);
    return std::make_shared<LoadedFile>(LoadedFile::Fields{.path = key,
                                                           .basename = key.substr(key.rfind('/') + 1),
                                                           .sample_rate = rate,
                                                           .n_channels = channels,
                                                           .audio = audio,
                                                           .key = key,
                                                           .loaded_samples = static_cast<std::int64_t>(frames)});
}

class WindowTest : public ::testing::Test {
protected:
    WindowTest() {
        views::testing::test_application();
        window_ = std::make_unique<MainWindow>(seams_.deps());
        ctx()._auto_normalize = false;
        ctx().status_sink = [this](const QString& text) { statuses_.push_back(text.toStdString()); };
    }

    MainWindowProbe probe() { return MainWindowProbe(*window_); }
    PanesSlice& panes() { return probe().panes(); }
    RenderSlice& render() { return probe().render(); }
    PlaybackSlice& playback() { return probe().playback(); }
    WindowContext& ctx() { return probe().ctx(); }
    DevicesSlice& devices() { return probe().devices(); }
    FilesSlice& files() { return probe().files(); }
    RecorderSlice& recorder() { return probe().recorder(); }

    /// A registered recording with its block (one kit, `kit`, in its drop-down; a recorder slot's
    /// block when `recorder`) and `n_panes` tracks, each on its first Source row.
    FileWidget& file(const std::string& key, int n_panes, int channels = 1, int rate = 48000,
                     std::size_t frames = 48000, const QString& kit = "External", bool recorder = false) {
        probe().register_file(recording(key, channels, rate, frames));
        FileWidget& fw = probe().register_widget(std::make_unique<FileWidget>(
            QString::fromStdString(key), QString::fromStdString(key), QStringList{kit}, std::nullopt, recorder));
        for (int i = 0; i < n_panes; ++i) panes().rebuild_source_list_for_proc(probe().register_pane(fw).proc_id());
        return fw;
    }
    LoadedFile& lf(const std::string& key) { return SliceAccess::record(files(), key); }
    /// The block the files slice handed out const (FilesSlice::_create_file_widget), writable, to
    /// work as the user would.
    FileWidget& writable(const FileWidget& fw) { return SliceAccess::block(files(), fw.file_path().toStdString()); }
    /// A new track at the bottom of the block (PanesSlice::_add_processor_pane), writable.
    ProcessorPane& add_track(FileWidget& fw, const std::optional<std::string>& color = std::nullopt) {
        panes()._add_processor_pane(fw, color);
        return pane(fw, fw.processor_panes().size() - 1);
    }
    /// The block's track pane `i`, writable, to work as the user would.
    static ProcessorPane& pane(const FileWidget& fw, std::size_t i = 0) { return SliceAccess::track(fw, i); }
    static std::vector<ProcessorPane*> tracks(const FileWidget& fw) { return SliceAccess::tracks(fw); }
    /// The registry's keys, in registry order.
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        for (const auto& [key, record] : files().registry().items()) out.push_back(key);
        return out;
    }
    /// The blocks in display order, by the key each reports.
    std::vector<std::string> block_keys() {
        std::vector<std::string> out;
        for (const FileWidget* fw : files().blocks()) out.push_back(fw->file_path().toStdString());
        return out;
    }
    /// Runs the window's openings of recordings (a drop, Swap Recording, Undo), which read a
    /// file's header and channel names on a worker, and hands what they found to the window: the
    /// blocks are built and their loads queued, unrun.
    void finish_opening() { ASSERT_TRUE(probe().opened()) << "the recordings did not open"; }
    /// Runs every worker queued and hands what they posted to the window, until none is left.
    void finish_work() {
        while (seams_.manual->pending() > 0) {
            seams_.manual->run_all();
            render()._drain_results();
        }
    }
    /// finish_work(), and the reports and ends of the window's jobs (views/job_runner.h), which
    /// reach it as posted calls, until no worker is left (an end may start the next).
    void finish_jobs() {
        do {
            finish_work();
            QCoreApplication::processEvents();
        } while (seams_.manual->pending() > 0);
    }
    /// The render key of the track's settings now.
    RenderKey key_of(const ProcessorPane& pp) {
        const auto [found, fw] = panes()._find_proc(pp.proc_id());
        const LoadedFile& file = lf(fw->file_path().toStdString());
        const std::optional<std::string> hw = panes()._pane_hw_id(pp, *fw);
        const int section = file.sections() && !file.sections()->empty() ? file.section_idx() : -1;
        return panes()._proc_cache_key(pp.proc_id(), file.key(), hw, pp.selected_source().toStdString(), section,
                                       panes()._pane_output_sr(hw, file.sample_rate(), &pp));
    }
    /// Whether the track shows exactly the cached render of its settings, its very samples in the
    /// record and on the plot, at the scale of `gain_db` (normalisation being off).
    bool shows_cached(const ProcessorPane& pp, double gain_db = 0.0) {
        const std::optional<ProcCacheEntry> entry = render().proc_cache_get(key_of(pp));
        const std::optional<DisplayBuffer>& shown = render().proc_result().at(pp.proc_id());
        const std::optional<signal::AudioBuffer>& drawn = pp.plot()->raw();
        if (!entry || !shown || !drawn || entry->buf.frames() == 0) return false;
        const double factor = std::pow(10.0, gain_db / 20.0);
        return shown->buf.same_samples(entry->buf) && drawn->same_samples(entry->buf) &&
               std::abs(shown->scale - factor) <= 1e-12 * factor && pp.plot()->scale() == shown->scale;
    }
    /// Each kit row of the block's drop-down as "label" or "label (off)", in row order.
    static std::vector<std::string> kit_rows(const FileWidget& fw) {
        std::vector<std::string> rows;
        const auto* model = qobject_cast<QStandardItemModel*>(fw.hardware_combo()->model());
        for (int i = 0; i < model->rowCount(); ++i)
            rows.push_back(model->item(i)->text().toStdString() + (model->item(i)->isEnabled() ? "" : " (off)"));
        return rows;
    }
    /// Each track's Source key, followed by " [variant]" when it has one, in track order.
    static std::vector<std::string> sources(const FileWidget& fw) {
        std::vector<std::string> out;
        for (const ProcessorPane* pp : fw.processor_panes()) {
            std::string text = pp->selected_source().toStdString();
            if (const std::optional<QString> variant = pp->selected_variant())
                text += " [" + variant->toStdString() + "]";
            out.push_back(text);
        }
        return out;
    }

    TestSeams seams_;
    std::unique_ptr<MainWindow> window_;
    std::vector<std::string> statuses_;
};

}  // namespace tarkel::gui::testing
