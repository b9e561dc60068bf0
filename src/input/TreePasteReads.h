#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "input/PasteLookups.h"
#include "input/TreeReader.h"

namespace lumvane::input {

// Typing's paste waits over a tree reader: each read runs on the simulator's queue of the tree read
// queues, after the reads queued before it, and finds the focused field and the Paste item in its
// snapshot.
class TreePasteReads final : public PasteTreeReads {
  public:
    // `queues` is borrowed and must outlive this.
    TreePasteReads(TreeReadQueues& queues, std::shared_ptr<TreeReader> reader)
        : queues_(queues), reader_(std::move(reader)) {}

    std::set<std::string> pasteTitles(const std::string& udid) override;
    std::optional<PasteTreeView> read(const std::string& udid, const std::set<std::string>& titles) override;

  private:
    TreeReadQueues& queues_;
    const std::shared_ptr<TreeReader> reader_;
};

}  // namespace lumvane::input
