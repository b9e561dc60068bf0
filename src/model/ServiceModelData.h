#pragma once

#include "core/ActivityRecords.h"
#include "core/SecureStore.h"
#include "model/ModelPorts.h"

namespace lumvane::shell {

// The model's data as the running application holds it: the access registry, the activity
// records and the secure store they are saved in, each borrowed and outliving this. Thread-safe.
class ServiceModelData final : public ModelData {
  public:
    ServiceModelData(access::AccessRegistry& registry, core::ActivityRecords& activity,
                     core::SecureStore& store)
        : registry_(registry), activity_(activity), store_(store) {}

    access::AccessRegistry& registry() override { return registry_; }
    access::AccessRegistry::View registryView() const override { return registry_.view(); }
    core::ActivityFile activity() const override { return activity_.file(); }
    std::optional<core::LocalizedText> loadProblem() const override { return store_.loadProblem(); }
    void setSaveFailure(std::function<void(platform::KeychainStatus)> saveFailure) override {
        store_.setSaveFailure(std::move(saveFailure));
    }

  private:
    access::AccessRegistry& registry_;
    core::ActivityRecords& activity_;
    core::SecureStore& store_;
};

}  // namespace lumvane::shell
