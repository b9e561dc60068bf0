/*
 * Keeps the choices of a share form and turns them into an access, either one the model already
 * has or one it creates. The appear step sets the starting picks; the checks read the model anew
 * at each call, so they follow its changes without being told. submit runs canSubmit itself before
 * it acts. The free functions find an access by its text id and build its link.
 */
#include "panels/ShareForm.h"

namespace lumvane::panels {

ShareForm::ShareForm(shell::ModelCore& model, std::int64_t expiryDays)
    : expiryDays(expiryDays), model_(model) {}

void ShareForm::setName(std::string name) {
    // Writing back the same text keeps the problem, so the message stays until the name really
    // differs.
    if (name == name_)
        return;
    name_ = std::move(name);
    problem_.reset();
}

void ShareForm::appear() {
    const auto offered = existingAccesses();
    existingID = offered.empty() ? std::nullopt : std::optional(offered.front().id);
    // This must come before pickerAppeared, which checks the stage's simulator and replaces it
    // when it is not booted.
    simulatorID = model_.stageDeviceID.get();
    pickerAppeared();
}

void ShareForm::pickerAppeared() {
    const auto snapshot = model_.snapshot();
    if (!snapshot.bootedSimulator(simulatorID)) {
        const auto booted = snapshot.bootedSimulators();
        // With nothing booted the pick is cleared instead of keeping one that is not booted.
        simulatorID = booted.empty() ? std::nullopt : std::optional(booted.front().identifier);
    }
}

std::vector<access::Access> ShareForm::existingAccesses() const {
    std::vector<access::Access> offered;
    for (const auto& access : model_.accesses.get()) {
        if (!access.isLocal)
            offered.push_back(access);
    }
    return offered;
}

bool ShareForm::canSubmit() const {
    if (mode == Mode::existing)
        return existingID.has_value();
    return model_.canCreateAccess(name_, simulatorID);
}

bool ShareForm::isNameTaken() const {
    return mode == Mode::newAccess && access::isAccessNameTaken(name_, model_.accesses.get());
}

bool ShareForm::isSimulatorFull() const {
    if (mode != Mode::newAccess)
        return false;
    const auto simulator = model_.snapshot().bootedSimulator(simulatorID);
    // A count already above the limit is full too; with no booted pick the answer is false.
    return simulator && access::countSimulatorLinks(simulator->identifier, model_.accesses.get()) >=
                            access::AccessRegistry::kLinksPerSimulator;
}

std::optional<access::Access> ShareForm::submit() {
    if (!canSubmit())
        return std::nullopt;
    if (mode == Mode::existing) {
        for (const auto& access : existingAccesses()) {
            // canSubmit has made sure that existingID holds a value in this mode; an access that
            // left the model since it was picked matches nothing and gives none.
            if (access.id == *existingID)
                return access;
        }
        return std::nullopt;
    }
    const auto simulator = model_.snapshot().bootedSimulator(simulatorID);
    auto created = model_.createAccess(
        name_, accessType, simulator ? std::optional(simulator->identifier) : std::nullopt, expiryDays);
    if (!created) {
        problem_ = access::message(created.error()).text();
        return std::nullopt;
    }
    return std::move(created).value();
}

std::optional<access::Access> accessWithID(const shell::ModelCore& model, const std::string& id) {
    const auto uuid = access::Uuid::parse(id);
    if (!uuid)
        return std::nullopt;
    for (const auto& access : model.accesses.get()) {
        if (access.id == *uuid)
            return access;
    }
    return std::nullopt;
}

}  // namespace lumvane::panels

namespace lumvane::panels {

std::string shareLink(const shell::ModelCore& model, const access::Access& access) {
    const auto& served = model.certificate.get();
    return access::link(access, model.linkHost(), model.snapshot().port,
                        served ? std::optional(served->fingerprint) : std::nullopt);
}

}  // namespace lumvane::panels
