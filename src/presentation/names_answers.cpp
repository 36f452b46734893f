/*
 * Gathers names replies into one answer per channel, matched without regard to case, until the end
 * of the names takes it out.
 */
#include "presentation/names_answers.h"

namespace tavlo {

void NamesAnswers::add(const QString& tab, const QString& channel, const QString& names)
{
    Answer* answer = nullptr;
    for (Answer& a : m_answers) {
        if (a.channel.compare(channel, Qt::CaseInsensitive) == 0) {
            answer = &a;
            break;
        }
    }
    if (answer == nullptr) {
        if (m_answers.size() >= MaxChannels) {
            return;
        }
        // Later replies for the channel keep the tab of the first one. The pointer stays valid
        // because nothing more is added to the vector in this call.
        answer = &m_answers.emplace_back(Answer{tab, channel, {}, 0});
    }
    for (const QStringView name : QStringView(names).split(u' ', Qt::SkipEmptyParts)) {
        // Counted before the limit is tested: 5001 names give a count of 5001 and 5000 kept.
        ++answer->count;
        if (answer->names.size() < MaxNames) {
            answer->names.append(name.toString());
        }
    }
}

std::vector<NamesAnswers::Answer> NamesAnswers::end(const QString& channel)
{
    std::vector<Answer> ended;
    const bool all = channel == u"*";
    for (auto it = m_answers.begin(); it != m_answers.end();) {
        if (all || it->channel.compare(channel, Qt::CaseInsensitive) == 0) {
            ended.push_back(std::move(*it));
            it = m_answers.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

} // namespace tavlo
