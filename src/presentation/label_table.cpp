/*
 * Holds sent lines in a queue until an answer claims them, either by label or by target and text.
 * Open batches are kept beside them as a map from batch id to label, so a line inside a batch can
 * be traced to the label it answers. Taking a line removes it, so one answer claims it once.
 */
#include "presentation/label_table.h"

#include <algorithm>
#include <utility>

namespace tavlo {

// At 256 waiting lines the oldest is dropped without its show function being called.
void LabelTable::keep(QString label, OwnLine line)
{
    if (m_lines.size() >= MaxPending) {
        m_lines.pop_front();
    }
    m_lines.push_back({std::move(label), std::move(line)});
}

QByteArray LabelTable::add(OwnLine line)
{
    // A counter in base 36 keeps the tag a few bytes long over any connection's life.
    const QByteArray label = QByteArray::number(m_nextLabel++, 36);
    keep(QString::fromLatin1(label), std::move(line));
    return label;
}

void LabelTable::addUnlabeled(OwnLine line)
{
    keep(QString(), std::move(line));
}

std::optional<OwnLine> LabelTable::take(QStringView label)
{
    // Unlabeled lines are stored with an empty label, so an empty one must be refused or it would
    // take the first of them.
    if (label.isEmpty()) {
        return std::nullopt;
    }
    const auto it = std::find_if(m_lines.begin(), m_lines.end(),
                                 [label](const Pending& p) { return p.label == label; });
    if (it == m_lines.end()) {
        return std::nullopt;
    }
    OwnLine line = std::move(it->line);
    m_lines.erase(it);
    return line;
}

std::optional<OwnLine> LabelTable::takeUnlabeled(QStringView target, QStringView text,
                                                 CaseMapping mapping)
{
    const auto it = std::find_if(m_lines.begin(), m_lines.end(), [&](const Pending& p) {
        // The text has to match exactly, case included. Of two equal lines the one sent first is
        // found.
        return p.label.isEmpty() && p.line.text == text && sameName(p.line.target, target, mapping);
    });
    if (it == m_lines.end()) {
        return std::nullopt;
    }
    OwnLine line = std::move(it->line);
    m_lines.erase(it);
    return line;
}

bool LabelTable::isPending(QStringView label) const
{
    return !label.isEmpty() && std::any_of(m_lines.begin(), m_lines.end(),
                                           [label](const Pending& p) { return p.label == label; });
}

// Ids are not checked for duplicates; batchLabel and closeBatch both find the one opened first.
void LabelTable::openBatch(QStringView id, QStringView label, bool nested)
{
    if (id.isEmpty() || label.isEmpty()) {
        return;
    }
    if (m_batches.size() >= MaxBatches) {
        m_batches.erase(m_batches.begin()); // a server that never ends its batches
    }
    m_batches.push_back({id.toString(), label.toString(), nested});
}

QString LabelTable::batchLabel(QStringView id) const
{
    if (id.isEmpty()) {
        return {};
    }
    for (const Batch& batch : m_batches) {
        if (batch.id == id) {
            return batch.label;
        }
    }
    return {};
}

QString LabelTable::closeBatch(QStringView id)
{
    const auto it = std::find_if(m_batches.begin(), m_batches.end(),
                                 [id](const Batch& b) { return b.id == id; });
    if (it == m_batches.end()) {
        return {};
    }
    // The label is copied before erase destroys the entry. A nested batch reports none, because
    // the outer batch's answer is still running.
    const QString label = it->nested ? QString() : it->label;
    m_batches.erase(it);
    return label;
}

// The label counter is not reset, so a late answer to a forgotten line cannot match a newer one.
std::vector<OwnLine> LabelTable::clear()
{
    std::vector<OwnLine> lines;
    lines.reserve(m_lines.size());
    for (Pending& pending : m_lines) {
        lines.push_back(std::move(pending.line));
    }
    m_lines.clear();
    m_batches.clear();
    return lines;
}

} // namespace tavlo
