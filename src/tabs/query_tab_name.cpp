/*
 * Maps a nick to its tab name and back, taking the suffix off again just where queryTabName()
 * could have put it on.
 */
#include "tabs/query_tab_name.h"

#include "tabs/tab_list.h"

namespace tavlo {

namespace {

bool spelledLikeSystemTab(QStringView name)
{
    return name.compare(QStringView(SystemTabName), Qt::CaseInsensitive) == 0;
}

} // namespace

QString queryTabName(const QString& nick)
{
    return spelledLikeSystemTab(nick) ? nick + QString::fromUtf16(QueryTabSuffix) : nick;
}

QString messageTarget(const QString& tabName)
{
    const QStringView suffix(QueryTabSuffix);
    if (tabName.endsWith(suffix)) {
        const QStringView nick = QStringView(tabName).chopped(suffix.size());
        // "system (query)" gives "system", while "bob (query)" fails this test and stays whole.
        if (spelledLikeSystemTab(nick)) {
            return nick.toString();
        }
    }
    return tabName;
}

} // namespace tavlo
