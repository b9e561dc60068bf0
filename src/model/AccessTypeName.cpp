/*
 * Maps an access type to its translated label; whatever is not control reads as view only.
 */
#include "model/AccessTypeName.h"

#include "texts/ModelTexts.h"

namespace lumvane::shell {

std::string localizedName(access::AccessType type) {
    return (type == access::AccessType::control ? texts::common_label_control()
                                                : texts::common_label_view_only())
        .text();
}

}  // namespace lumvane::shell
