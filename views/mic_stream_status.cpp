/*
 * Picks one of two complete translatable sentences, so a translator controls the word order, and
 * then fills in the reason.
 */
#include "views/mic_stream_status.h"

#include <QtCore/QCoreApplication>

namespace tarkel::views {

QString mic_stream_failed_text(const QString& error, bool waiting) {
    const QString text = waiting
                             ? QCoreApplication::translate(
                                   "MicStreamStatus", "Mic stream failed: {err} — waiting for the device to come back…")
                             : QCoreApplication::translate("MicStreamStatus", "Mic stream failed: {err}");
    // Substituted after the lookup, because the catalogue key contains the literal {err}.
    return QString(text).replace(QStringLiteral("{err}"), error);
}

}  // namespace tarkel::views
