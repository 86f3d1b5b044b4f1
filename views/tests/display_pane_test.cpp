/*
 * Puts both concrete pane classes through the same checks by way of their DisplayPane base. Each
 * test loops over kinds(), builds a fresh pane, drives it through its public calls and reads the
 * result from its plot, or through DisplayPaneProbe where the state is private. The first two
 * tests cover limits, lock line, mode and playhead; the others cover the x link, by which a pane
 * takes on the visible time range of a leader's plot. LinkedPanes sets up such a pair.
 */
#include "views/display_pane.h"

#include "signal/audio_buffer.h"
#include "views/echo_reference_pane.h"
#include "views/processor_pane.h"
#include "views/tests/display_pane_probe.h"
#include "views/tests/qt_test_support.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using signal::AudioBuffer;
using testing::DisplayPaneProbe;
using testing::test_application;

// Both kinds of pane, made fresh, with the way each is handed finished audio.
struct Kind {
    const char* name;
    std::function<std::unique_ptr<DisplayPane>()> make;
    std::function<void(DisplayPane&, const AudioBuffer&)> show;
};

std::vector<Kind> kinds() {
    return {
        {"track pane", [] { return std::make_unique<ProcessorPane>(); },
         [](DisplayPane& pane, const AudioBuffer& audio) {
             // Unchecked cast: show may only be given a pane from the same entry's make.
             static_cast<ProcessorPane&>(pane).set_audio(audio, 48000);
         }},
        {"echo-reference pane", [] { return std::make_unique<EchoReferencePane>(true); },
         [](DisplayPane& pane, const AudioBuffer& audio) {
             static_cast<EchoReferencePane&>(pane).set_audio(audio, 48000);
         }},
    };
}

// Half a second of a 440 Hz tone at 48 kHz: long enough for a spectrogram.
AudioBuffer tone() {
    std::vector<float> samples(24000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000));
    return AudioBuffer::vector(std::move(samples));
}

plot::Range x_of(const DisplayPane& pane) { return pane.plot()->main_lane().view_box().x_range(); }

void expect_range(plot::Range range, double lo, double hi) {
    EXPECT_NEAR(range.lo, lo, 1e-9);
    EXPECT_NEAR(range.hi, hi, 1e-9);
}

// Spies on the three signals every pane relays from its plot.
struct Relays {
    QSignalSpy clicked;
    QSignalSpy double_clicked;
    QSignalSpy right_clicked;
    explicit Relays(DisplayPane& pane)
        : clicked(&pane, &DisplayPane::clicked_at_time),
          double_clicked(&pane, &DisplayPane::double_clicked_at_time),
          right_clicked(&pane, &DisplayPane::right_clicked) {}
    [[nodiscard]] int count() const { return clicked.count() + double_clicked.count() + right_clicked.count(); }
};

TEST(DisplayPane, TheDisplayOperationsReachThePlotAndEmitNothing) {
    test_application();
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<DisplayPane> pane = kind.make();
        const DisplayPaneProbe probe(*pane);
        WaveformPlot& plot = *pane->plot();
        // Made before the first operation, since a spy records only what is emitted after its
        // construction.
        const Relays relays(*pane);

        pane->set_x_limits(0.0, 20.0);
        pane->set_initial_x_range(5.0, 10.0);
        // The padding is 2 % of the width on each side: 5 s wide gives 0.1 s, so 5 to 10 becomes
        // 4.9 to 10.1.
        expect_range(x_of(*pane), 4.9, 10.1);
        pane->set_initial_x_range(0.0, 20.0);
        expect_range(x_of(*pane), 0.0, 20.0);  // the padding stops at the limits

        pane->set_lock_line(1.5);
        for (const plot::VLine* line : {&plot.lock_line(), &plot.lock_line_r()}) {
            EXPECT_TRUE(line->visible);
            EXPECT_EQ(line->x, 1.5);
        }
        pane->set_lock_line(std::nullopt);
        EXPECT_FALSE(plot.lock_line().visible);
        EXPECT_FALSE(plot.lock_line_r().visible);

        pane->set_live_follow(true);
        EXPECT_TRUE(plot.live_follow());
        pane->set_live_follow(false);
        EXPECT_FALSE(plot.live_follow());

        // A mode other than the two is stored and handed on each time; the plot ignores it.
        pane->set_view_mode("spectrogram");
        EXPECT_EQ(probe.view_mode(), "spectrogram");
        EXPECT_EQ(plot.mode(), "spectrogram");
        pane->set_view_mode("sepia");
        EXPECT_EQ(probe.view_mode(), "sepia");
        // Showing audio must neither overwrite the stored name nor push the plot off the last mode
        // it accepted.
        kind.show(*pane, tone());
        EXPECT_EQ(probe.view_mode(), "sepia");
        EXPECT_EQ(plot.mode(), "spectrogram");
        pane->set_view_mode("waveform");
        EXPECT_EQ(plot.mode(), "waveform");

        // Covers the whole sequence, the audio included: calls made by the program must not look
        // like clicks.
        EXPECT_EQ(relays.count(), 0);
    }
}

TEST(DisplayPane, TheActivePaneShowsItsPlayheadWhereItWasPutOnBothLanes) {
    test_application();
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<DisplayPane> pane = kind.make();
        WaveformPlot& plot = *pane->plot();
        const auto expect_playheads = [&](bool visible, double x) {
            for (const plot::VLine* line : {&plot.playhead(), &plot.playhead_r()}) {
                EXPECT_EQ(line->visible, visible);
                EXPECT_EQ(line->x, x);
            }
        };
        pane->set_active(true);
        pane->set_playhead(2.25);
        expect_playheads(true, 2.25);
        pane->set_active(false);
        expect_playheads(false, 2.25);
        pane->set_playhead(3.5);  // the tick moves a hidden playhead too
        expect_playheads(false, 3.5);
        // No new set_playhead is needed: the line comes back at 3.5, not at the 2.25 where it was
        // last seen.
        pane->set_active(true);
        expect_playheads(true, 3.5);
    }
}

// A leading track pane and, for each kind, a follower; both bounded to 0 .. 10 s.
struct LinkedPanes {
    std::unique_ptr<ProcessorPane> leader = std::make_unique<ProcessorPane>();
    std::unique_ptr<DisplayPane> follower;
    // After follower, because members are initialised in declaration order and the probe binds to
    // the pane it points to.
    DisplayPaneProbe probe;

    explicit LinkedPanes(const Kind& kind) : follower(kind.make()), probe(*follower) {
        leader->set_x_limits(0.0, 10.0);
        follower->set_x_limits(0.0, 10.0);
        // The ranges start apart, so a follower that merely stayed put cannot pass for one that
        // followed.
        leader->plot()->set_x_range(1.0, 3.0);
        follower->plot()->set_x_range(6.0, 8.0);
    }
    // Not a mere query: it moves the leader to the given range and leaves it there, and later
    // checks build on that. Pass a range the follower does not show yet, or the answer is true
    // without any link.
    [[nodiscard]] bool follows(double lo, double hi) const {
        leader->plot()->set_x_range(lo, hi);
        const plot::Range x = x_of(*follower);
        return std::abs(x.lo - lo) < 1e-9 && std::abs(x.hi - hi) < 1e-9;
    }
};

TEST(DisplayPane, APaneFollowsTheLeaderItIsGivenButNeverItsOwnPlot) {
    test_application();
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        LinkedPanes panes(kind);
        DisplayPane& follower = *panes.follower;

        // A link to the pane's own plot is stored but has no effect.
        follower.link_x_to(follower.plot());
        EXPECT_EQ(panes.probe.x_link_plot(), follower.plot());
        EXPECT_FALSE(panes.follows(2.0, 4.0));
        // Audio applies the stored link again, so the self link has to stay without effect here
        // too.
        kind.show(follower, tone());
        EXPECT_FALSE(panes.follows(2.5, 4.5));

        follower.link_x_to(panes.leader->plot());
        EXPECT_EQ(panes.probe.x_link_plot(), panes.leader->plot());
        // The last follows() returned false but did move the leader, which is why it stands at 2.5
        // to 4.5.
        expect_range(x_of(follower), 2.5, 4.5);  // at once
        EXPECT_TRUE(panes.follows(3.0, 5.0));

        // New audio links the plot again: a link lost meanwhile comes back with it.
        follower.plot()->drop_x_link(*panes.leader->plot());
        // The leader is now at 1 to 2 while the follower still shows 3 to 5, so the match after
        // the audio can only come from the renewed link.
        EXPECT_FALSE(panes.follows(1.0, 2.0));
        kind.show(follower, tone());
        expect_range(x_of(follower), 1.0, 2.0);
        EXPECT_TRUE(panes.follows(4.0, 6.0));
    }
}

TEST(DisplayPane, ANewLeaderOrNoneEndsTheLinkToTheEarlierOne) {
    test_application();
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        LinkedPanes panes(kind);
        DisplayPane& follower = *panes.follower;
        ProcessorPane second;
        second.set_x_limits(0.0, 10.0);
        follower.link_x_to(panes.leader->plot());

        follower.link_x_to(second.plot());
        EXPECT_FALSE(panes.follows(2.0, 3.0)) << "the earlier leader no longer pulls it";
        second.plot()->set_x_range(7.0, 9.0);
        expect_range(x_of(follower), 7.0, 9.0);

        // The pane that now leads is linked to nothing, now or after later audio.
        follower.link_x_to(nullptr);
        EXPECT_EQ(panes.probe.x_link_plot(), nullptr);
        second.plot()->set_x_range(1.0, 2.0);
        // Unlinking leaves the last range in place; the follower does not jump back to a range of
        // its own.
        expect_range(x_of(follower), 7.0, 9.0);
        kind.show(follower, tone());
        second.plot()->set_x_range(3.0, 4.0);
        expect_range(x_of(follower), 7.0, 9.0);
        // The other direction: a pane that was once a follower must not move its former leader.
        follower.plot()->set_x_range(5.0, 6.0);
        expect_range(second.plot()->main_lane().view_box().x_range(), 3.0, 4.0);
    }
}

TEST(DisplayPane, AFollowerOutlivesItsLeaderAndWorksUnlinked) {
    test_application();
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        LinkedPanes panes(kind);
        DisplayPane& follower = *panes.follower;
        follower.link_x_to(panes.leader->plot());
        // Destroys the leader's plot while the follower is linked to it. The link has to read null
        // from here on, as the audio below applies it again.
        panes.leader.reset();
        EXPECT_EQ(panes.probe.x_link_plot(), nullptr);

        kind.show(follower, tone());
        EXPECT_EQ(follower.plot()->raw()->frames(), 24000u);
        follower.set_initial_x_range(1.0, 2.0);
        // The range is 1 s wide, so it gets 0.02 s of padding on each side, well within the 0 to
        // 10 limits.
        expect_range(x_of(follower), 0.98, 2.02);
        follower.link_x_to(nullptr);
        EXPECT_EQ(panes.probe.x_link_plot(), nullptr);
    }
}

}  // namespace
}  // namespace tarkel::views
