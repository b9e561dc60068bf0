/*
 * Turns a tree snapshot into the points typing looks for, blocking the caller until the queued
 * read ends; an unsuccessful read gives none.
 */
#include "input/TreePasteReads.h"

namespace lumvane::input {

std::set<std::string> TreePasteReads::pasteTitles(const std::string& udid) {
    return reader_->pasteTitles(udid);
}

std::optional<PasteTreeView> TreePasteReads::read(const std::string& udid,
                                                  const std::set<std::string>& titles) {
    // Captures copies, so the work keeps the reader alive by itself.
    auto work = [reader = reader_, udid] { return reader->readTree(udid); };
    const TreeAnswer answer = readBlocking(queues_, udid, std::move(work));
    if (answer.kind == TreeAnswer::Kind::appWithoutElements)
        return PasteTreeView{.isAppWithoutElements = true};
    if (!answer.isRead())
        return std::nullopt;
    return PasteTreeView{focusedPoint(answer.snapshot), pasteItemPoint(titles, answer.snapshot)};
}

}  // namespace lumvane::input
