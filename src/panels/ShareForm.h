#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/Access.h"
#include "model/ModelCore.h"

namespace lumvane::panels {

// The first page of the share popover: a new access (name, type, simulator, days) or one of the
// existing ones, checked as the owner types, made through the model. Its state starts afresh with
// each popover. GUI thread only.
class ShareForm {
  public:
    enum class Mode {
        newAccess,  // make a new access
        existing,   // show the link of one already made
    };

    // The numbers of days offered, in order; 0 never expires.
    static constexpr std::int64_t kExpiryChoices[] = {1, 7, 30, 0};

    // `model` is borrowed and must outlive the form; `expiryDays` is the stored default.
    ShareForm(shell::ModelCore& model, std::int64_t expiryDays);

    Mode mode = Mode::newAccess;
    access::AccessType accessType = access::AccessType::viewOnly;
    std::optional<std::string> simulatorID;
    std::int64_t expiryDays;
    std::optional<access::Uuid> existingID;

    const std::string& name() const { return name_; }
    // A changed name clears the problem.
    void setName(std::string name);
    // The text of the last failed creation, until the name changes.
    const std::optional<std::string>& problem() const { return problem_; }

    // The form came on screen: the first offered access is picked, the stage's simulator chosen,
    // then a simulator that is not booted replaced by the first booted one.
    void appear();
    // The simulator picker came on screen (the first simulator booted while the form is open): a
    // chosen simulator that is not booted is replaced by the first booted one.
    void pickerAppeared();

    // The model's accesses without the local one, in the model's order.
    std::vector<access::Access> existingAccesses() const;
    // Whether the main button is enabled.
    bool canSubmit() const;
    // The new name is already used by an access (new mode only).
    bool isNameTaken() const;
    // The chosen simulator already holds the most links (new mode only).
    bool isSimulatorFull() const;

    // Does nothing while canSubmit is false. Existing mode: the picked access. New mode: the
    // access the model made, or none with `problem` telling why.
    std::optional<access::Access> submit();

  private:
    shell::ModelCore& model_;
    std::string name_;
    std::optional<std::string> problem_;
};

}  // namespace lumvane::panels

namespace lumvane::panels {

// The link the created-link page shows and copies: the model's link host ("localhost" without
// one, or for the local access), the page server's port and the served certificate's fingerprint
// when one is served, read afresh at each call.
std::string shareLink(const shell::ModelCore& model, const access::Access& access);

// The model's access whose id reads as `id`; none for an unknown id or one that is no UUID.
std::optional<access::Access> accessWithID(const shell::ModelCore& model, const std::string& id);

}  // namespace lumvane::panels
