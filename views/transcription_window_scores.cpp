// The transcription window's scores: each row's transcript measured against the reference in the
// picked metric, the breakdown behind the number, the best row, and the word or character diff;
// pairs costly to score are scored by a worker while their rows show the last score greyed.
#include "foundation/parked_workers.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "foundation/worker_set.h"
#include "views/transcript_row.h"
#include "views/transcription_window.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <utility>

using tarkel::foundation::fill;
using tarkel::foundation::qt_text;

namespace tarkel::views {
namespace {

// The longest text of one coloured span element: well inside a piece a row shows at once.
constexpr std::size_t MARK_RUN_BYTES = TranscriptRow::_PIECE_CHARS / 2;

}  // namespace

std::string _diff_html(const std::vector<transcription::AlignedSpan>& spans, std::string_view extra_colour,
                       std::string_view missing_colour) {
    // A long run is coloured in several span elements, the spaces between them outside any: the
    // row cuts a long transcript into the pieces it shows one at a time only there, so a whole
    // transcript heard in other words, one run, would otherwise be one piece laid out at once.
    const auto mark = [](std::string_view colour, std::string_view open, std::string_view close) {
        return [=](const std::string& text) {
            std::string part;
            for (std::size_t start = 0; start < text.size();) {
                std::size_t end = text.size();
                if (end - start > MARK_RUN_BYTES) {
                    end = text.rfind(' ', start + MARK_RUN_BYTES);
                    if (end == std::string::npos || end <= start) end = std::min(text.find(' ', start), text.size());
                }
                if (start > 0) part += ' ';
                part += "<span style=\"color:";
                part += colour;
                part += ";\">";
                if (start == 0) part += open;
                part += foundation::html_escape(std::string_view(text).substr(start, end - start));
                if (end == text.size()) part += close;
                part += "</span>";
                start = end + 1;
            }
            return part;
        };
    };
    return transcription::join_alignment(
        spans, [](const std::string& hyp) { return foundation::html_escape(hyp); }, mark(extra_colour, "{+", "+}"),
        mark(missing_colour, "[-", "-]"));
}

}  // namespace tarkel::views

namespace {

// The score of a pair, or the reason there is none.
void score_into(std::optional<tarkel::transcription::TranscriptionScore>& record, std::string& error,
                const std::string& reference, const std::string& transcript) {
    try {
        record = tarkel::transcription::score(reference, transcript);
    } catch (const tarkel::transcription::TranscriptionError& failure) {
        error = failure.what();
    }
}

// One alignment of a pair; empty when it fails, so the row keeps its score and shows plain prose.
std::vector<tarkel::transcription::AlignedSpan> spans_of(const std::string& reference, const std::string& transcript,
                                                         bool per_character) {
    try {
        return per_character ? tarkel::transcription::align_chars(reference, transcript)
                             : tarkel::transcription::align_words(reference, transcript);
    } catch (const tarkel::transcription::TranscriptionError&) {
        return {};
    }
}

}  // namespace

std::vector<TranscriptionWindow::MetricText> TranscriptionWindow::_metric_texts() const {
    // Translated at each call, so a new interface language shows in the next one.
    return {
        {"wer", tr("WER — word error rate"), tr("Words substituted, missing or extra, per word of the reference")},
        {"cer", tr("CER — character error rate"),
         tr("The same per character, spaces ignored: the one to read for a language written without spaces "
            "(Chinese, Japanese, Thai…), and kinder to a near miss")},
        {"mer", tr("MER — match error rate"),
         tr("Errors per aligned word, matches included: like WER, but extra words can't push it past 100 %")},
        {"wil", tr("WIL — word information lost"),
         tr("One minus (share of the reference's words matched × share of the transcript's words matched): "
            "missed and extra words weigh alike")},
    };
}

QString TranscriptionWindow::_metric_value_text(double value) const {
    // Looked up first, filled after, so a translation keeps the placeholder's name. The number is
    // written by std::to_chars with one decimal: the exact value rounded, a tie to the even digit.
    if (_metric == "cer") return fill(tr("CER {value:.1f} %"), {{"value", value}});
    if (_metric == "mer") return fill(tr("MER {value:.1f} %"), {{"value", value}});
    if (_metric == "wil") return fill(tr("WIL {value:.1f} %"), {{"value", value}});
    return fill(tr("WER {wer:.1f} %"), {{"wer", value}});
}

TranscriptionWindow::Scored& TranscriptionWindow::_scored(const std::string& reference, const std::string& transcript) {
    const auto [entry, fresh] = _score_cache.try_emplace({reference, transcript});
    if (fresh) {
        try {
            score_into(entry->second.record, entry->second.error, reference, transcript);
        } catch (...) {
            _score_cache.erase(entry);  // not a result: the next call meets the error again
            throw;
        }
    }
    return entry->second;
}

const std::vector<tarkel::transcription::AlignedSpan>& TranscriptionWindow::_spans(const std::string& reference,
                                                                                   const std::string& transcript,
                                                                                   bool per_character) {
    Scored& scored = _scored(reference, transcript);
    std::optional<std::vector<tarkel::transcription::AlignedSpan>>& spans = per_character ? scored.chars : scored.words;
    if (!spans) spans = spans_of(reference, transcript, per_character);
    return *spans;
}

const std::optional<tarkel::views::TranscriptText>& TranscriptionWindow::_markup(
    const std::string& reference, const std::string& transcript, bool per_character,
    const std::pair<QString, QString>& colours) {
    Scored& scored = _scored(reference, transcript);
    std::optional<Markup>& markup = per_character ? scored.char_markup : scored.word_markup;
    // A change of theme since the marks were made: they are made again in its colours.
    if (!markup || markup->colours != colours)
        markup = _markup_of(_spans(reference, transcript, per_character), colours);
    return markup->text;
}

TranscriptionWindow::Markup TranscriptionWindow::_markup_of(
    const std::vector<tarkel::transcription::AlignedSpan>& spans, const std::pair<QString, QString>& colours) {
    Markup markup{colours, std::nullopt};
    if (spans.empty()) return markup;
    QString html = qt_text(tarkel::views::_diff_html(spans, colours.first.toStdString(), colours.second.toStdString()));
    if (!html.isEmpty()) markup.text = tarkel::views::cut_transcript(std::move(html), Qt::RichText);
    return markup;
}

TranscriptionWindow::ScoreTriple TranscriptionWindow::_score_for(const std::string& reference,
                                                                 const std::string& transcript) {
    if (reference.empty()) return {};
    const Scored& scored = _scored(reference, transcript);
    if (!scored.record)
        return {fill(tr("no score ({reason})"), {{"reason", scored.error}}), std::nullopt, std::nullopt};
    const tarkel::transcription::TranscriptionScore& record = *scored.record;
    const double value = _metric == "cer"   ? record.cer
                         : _metric == "mer" ? record.mer
                         : _metric == "wil" ? record.wil
                                            : record.wer;
    return {_metric_value_text(value), value, record};
}

bool TranscriptionWindow::_cheap_inline(const std::string& reference, const std::string& transcript) {
    return reference.size() + transcript.size() <= INLINE_TEXT_BYTES &&
           tarkel::transcription::alignments_within(reference, transcript, INLINE_ALIGNMENT_STEPS);
}

void TranscriptionWindow::_on_metric_picked(int index) {
    const std::string key = _metric_combo->itemData(index).toString().toStdString();
    if (key.empty() || key == _metric) return;
    _metric = key;
    for (const MetricText& metric : _metric_texts())
        if (metric.key == key) _metric_combo->setToolTip(metric.description);
    if (_on_metric_change) _on_metric_change(key);
    _rescore();
}

void TranscriptionWindow::_rescore() {
    const std::string reference = reference_text();
    const bool show_diff = _show_diff->isChecked();
    // Afresh at every call, so the marks follow a change of theme.
    const std::pair<QString, QString> colours = tarkel::views::_diff_colours(*this);
    const bool per_character = _metric == "cer";

    std::map<int, double> values;
    std::map<int, QString> texts;
    std::map<int, QString> tooltips;
    std::map<int, tarkel::views::TranscriptText> markup;
    std::set<std::pair<std::string, std::string>> used;
    std::vector<std::pair<std::string, std::string>> for_scorer;
    std::set<int> waiting;
    for (const auto& [idx, transcript] : _transcripts.items()) {
        if (!reference.empty()) used.emplace(reference, transcript);
        if (!reference.empty() && !_score_cache.contains({reference, transcript}) &&
            !_cheap_inline(reference, transcript)) {
            for_scorer.emplace_back(reference, transcript);
            waiting.insert(idx);
            continue;
        }
        const ScoreTriple triple = _score_for(reference, transcript);
        texts[idx] = triple.text;
        if (!triple.value) continue;
        values[idx] = *triple.value;
        const tarkel::transcription::TranscriptionScore& record = *triple.record;
        const int sub = per_character ? record.characters.substitutions : record.substitutions;
        const int del = per_character ? record.characters.deletions : record.deletions;
        const int ins = per_character ? record.characters.insertions : record.insertions;
        tooltips[idx] = fill(tr("{sub} substituted · {missing} missing · {extra} extra"),
                             {{"sub", sub}, {"missing", del}, {"extra", ins}});
        if (!show_diff) continue;
        if (const auto& marked = _markup(reference, transcript, per_character, colours)) markup[idx] = *marked;
    }
    // Only kept for the transcripts scored now: a reference edit retires the whole cache.
    std::erase_if(_score_cache, [&](const auto& entry) { return !used.contains(entry.first); });

    _ask_scorer(std::move(for_scorer), colours);

    // The lowest value wins, the first entered among equals; one scored row has nothing to beat.
    std::optional<int> best;
    if (values.size() >= 2) {
        for (const auto& [idx, transcript] : _transcripts.items()) {
            const auto value = values.find(idx);
            if (value != values.end() && (!best || value->second < values.at(*best))) best = idx;
        }
    }
    for (const auto& [idx, row] : _rows) {
        if (waiting.contains(idx)) {
            row->set_score_waiting();
            continue;
        }
        const auto text = texts.find(idx);
        const auto tooltip = tooltips.find(idx);
        row->set_score(text == texts.end() ? QString() : text->second, best == idx,
                       tooltip == tooltips.end() ? QString() : tooltip->second);
        if (const std::string* transcript = _transcripts.find(idx)) {
            const auto marked = markup.find(idx);
            if (marked != markup.end())
                row->set_transcript(marked->second);
            else
                row->set_transcript(qt_text(*transcript));
        }
    }
    _show_diff->setEnabled(!values.empty());
    _legend->setHidden(markup.empty());
}

// ---- the scoring worker: started on the GUI thread, its results taken there by the drain ----

void TranscriptionWindow::_ask_scorer(std::vector<std::pair<std::string, std::string>> pairs,
                                      std::pair<QString, QString> colours) {
    // One scorer at a time: the rows still waiting when it ends are asked for by the rescore its
    // results start, so edits made meanwhile cost one more run, not one per keystroke.
    if (pairs.empty() || _score_mailbox) return;
    // The last scorer has ended (its mailbox is gone): the keeper joins it. When the keeper cannot
    // take it, the park has joined it and its error leaves before a new scorer starts.
    tarkel::foundation::park_worker(std::move(_score_worker));
    auto mailbox = std::make_shared<ScoreMailbox>();
    tarkel::foundation::WorkerThread worker = _launcher->start(
        "transcription-score", [mailbox, pairs = std::move(pairs), colours = std::move(colours)](std::stop_token stop) {
            for (const auto& [reference, transcript] : pairs) {
                if (stop.stop_requested()) break;
                Scored scored;
                score_into(scored.record, scored.error, reference, transcript);
                scored.words = spans_of(reference, transcript, false);
                scored.chars = spans_of(reference, transcript, true);
                // Both markups made and cut here, so that the GUI thread only hands them to the
                // row: an hour's marked-up transcript is some 200,000 characters to build and cut.
                scored.word_markup = _markup_of(*scored.words, colours);
                scored.char_markup = _markup_of(*scored.chars, colours);
                const std::lock_guard lock(mailbox->mutex);
                mailbox->done.emplace_back(std::pair{reference, transcript}, std::move(scored));
            }
            const std::lock_guard lock(mailbox->mutex);
            mailbox->finished = true;
        });
    _score_worker = std::move(worker);
    _score_mailbox = std::move(mailbox);
}

bool TranscriptionWindow::_take_scores() {
    if (!_score_mailbox) return false;
    std::vector<std::pair<std::pair<std::string, std::string>, Scored>> done;
    bool finished = false;
    {
        const std::lock_guard lock(_score_mailbox->mutex);
        done.swap(_score_mailbox->done);
        finished = _score_mailbox->finished;
    }
    for (auto& [key, scored] : done) _score_cache.try_emplace(std::move(key), std::move(scored));
    if (finished) _score_mailbox.reset();
    return !done.empty() || finished;
}
