#pragma once

// Finds the links in the plain text of a chat line: web and IRC URLs, "www." addresses and
// channel names. Window-free and cheap (one pass, no allocation for a line without links), so
// it can run when a line is laid out. It reads plain text, not markup: entities such as "&lt;"
// must be decoded first, or "&lt" would read as a channel of type "&".

#include "irc/channel_name.h"

#include <QStringView>

#include <cstdint>
#include <vector>

namespace tavlo {

/// What a link found by findLinks() leads to.
enum class LinkKind : std::uint8_t {
    Url,     ///< an address with a scheme (http, https, ftp, irc, ...) or one starting "www."
    Channel, ///< a channel name, starting with one of the channel types
};

/// One link: `length` units of the text from `start`.
struct LinkSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    LinkKind kind = LinkKind::Url;
    bool operator==(const LinkSpan&) const = default;
};

/// The links of `text` in order, none overlapping. A link ends at white space, a control
/// character, "<", ">" or a double quote; a final ".", ",", ":", ";", "!", "?" or "'" is not
/// part of it, nor is a closing bracket without its opening one inside the link. A channel
/// name starts with a unit of `channelTypes` after a blank, a bracket or a quote.
std::vector<LinkSpan> findLinks(QStringView text, QStringView channelTypes = DefaultChannelTypes);

/// findLinks() into `links` (emptied first), reusing its storage.
void findLinksInto(QStringView text, QStringView channelTypes, std::vector<LinkSpan>& links);

} // namespace tavlo
