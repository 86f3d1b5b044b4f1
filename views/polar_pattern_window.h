#pragma once
#include "polar/polar_records.h"  // PolarRequest held by value

#include <QtWidgets/QDialog>  // base class

#include <optional>

/// One track's Polar Pattern window: the directivity of the track's mode computed from the kit's
/// measured impulse responses. For now a stand-in that keeps the requests it is given; the run,
/// the figures and the stimulus choice are still to come.
///
/// A non-modal dialog owned by its track pane, which hands it the track's request on every
/// configuration change while it is open, closes it when the request stops running and forgets it
/// on `finished`. GUI thread only.
class PolarPatternWindow : public QDialog {
    Q_OBJECT
public:
    /// 1000 x 780, without a context-help button; created hidden.
    explicit PolarPatternWindow(QWidget* parent = nullptr);

    /// Takes the track's latest request.
    void set_request(const tarkel::polar::PolarRequest& request);

    /// The latest request; none before the first.
    [[nodiscard]] const std::optional<tarkel::polar::PolarRequest>& request() const { return request_; }
    /// How many requests the window was handed, a repeated one included.
    [[nodiscard]] int requests_received() const { return requests_received_; }

private:
    std::optional<tarkel::polar::PolarRequest> request_;
    int requests_received_ = 0;
};
