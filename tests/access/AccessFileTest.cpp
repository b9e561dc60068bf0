/*
 * Checks the JSON form of the access file in both directions. The tests pin the exact text the
 * encoder writes, the defaults the decoder fills in for missing or null values, and the rule that
 * one bad value refuses the whole document. The two helpers at the top assemble documents from
 * string fragments, so a case has to spell out only the part it is about.
 */
#include <gtest/gtest.h>

#include "access/AccessFile.h"

namespace lumvane::access {
namespace {

using namespace std::chrono_literals;

// The encoder's output is compared with this very text, so the ids must be spelt the way it writes
// them, in upper case.
constexpr const char* kID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
constexpr const char* kOther = "0D2C7C5E-35A8-4E0B-9B55-6F2B1C2E3D4F";

// An access object with the required keys and `extra` inside.
std::string accessJson(const std::string& extra = "") {
    // The extra text lands directly after the token value, so a non-empty fragment must begin with
    // a comma, as in ,"isLocal":true.
    return std::string(R"({"id":")") + kID + R"(","name":"Ana","token":"tok")" + extra + "}";
}
// The accesses come without their surrounding brackets, so several can be joined with a comma,
// whereas signIns must be a complete JSON array.
std::string fileWith(const std::string& accesses, const std::string& signIns = "[]") {
    return R"({"isSharing":true,"accesses":[)" + accesses + R"(],"signIns":)" + signIns + "}";
}

TEST(AccessFile, EmptyObjectReadsEmptyAndWritesEveryKey) {
    const auto file = decodeAccessFile("{}");
    ASSERT_TRUE(file.ok());
    // Missing top-level keys are no error: they leave the default-constructed values, with sharing
    // off and both lists empty.
    EXPECT_EQ(*file, AccessFile{});
    EXPECT_EQ(encodeAccessFile(*file), R"({"accesses":[],"isSharing":false,"signIns":[]})");
}

TEST(AccessFile, WritesSortedKeysIsoDatesAndLeavesOutAbsentOptionals) {
    // Leaves the optional fields unset. The expected text below therefore has no expiresAt,
    // lastUsed, simulatorID or followsAccessID for this access, while its false Booleans are
    // written out.
    Access plain{.id = *Uuid::parse(kID), .name = "Ana", .token = "tok"};
    Access full = plain;
    full.id = *Uuid::parse(kOther);
    full.lastUsed = core::WallTime(1'772'357'400s);
    // Half a second past the time in lastUsed, yet both are expected as 2026-03-01T09:30:00Z: the
    // writer drops the fraction.
    full.expiresAt = core::WallTime(1'772'357'400s + 500ms);
    full.isLocal = true;
    full.accessType = AccessType::control;
    full.simulatorID = "SIM";
    full.followsAccessID = plain.id;
    const AccessFile file{true, {plain, full}, {{"h", plain.id, "b", true}}};
    EXPECT_EQ(encodeAccessFile(file),
              std::string(R"({"accesses":[{"accessType":"viewOnly","id":")") + kID +
                  R"(","isGuest":false,"isLocal":false,"isPaused":false,"name":"Ana","token":"tok"},)"
                  R"({"accessType":"control","expiresAt":"2026-03-01T09:30:00Z","followsAccessID":")" +
                  kID + R"(","id":")" + kOther +
                  R"(","isGuest":false,"isLocal":true,"isPaused":false,"lastUsed":"2026-03-01T09:30:00Z",)"
                  R"("name":"Ana","simulatorID":"SIM","token":"tok"}],"isSharing":true,)"
                  R"("signIns":[{"accessID":")" +
                  kID + R"(","browserID":"b","hash":"h","isAgent":true}]})");
    const auto back = decodeAccessFile(encodeAccessFile(file));
    ASSERT_TRUE(back.ok()) << back.error();
    // The decoded file cannot equal the original because of that lost half second, so the
    // comparison uses a copy with the expiry cut to the whole second.
    AccessFile whole = file;
    whole.accesses[1].expiresAt = core::WallTime(1'772'357'400s);  // fractions are not kept
    EXPECT_EQ(*back, whole);
}

TEST(AccessFile, DefaultsForMissingAndNullOptionals) {
    struct Case {
        const char* name;
        std::string extra;
        bool isLocal;
        AccessType type;
    };
    // An explicit null counts as a missing key. The default type depends on isLocal: a local
    // access without a type gets control, another gets viewOnly. Unknown keys are skipped, even
    // nested ones.
    const Case cases[] = {
        {"nothing", "", false, AccessType::viewOnly},
        {"local without a type", R"(,"isLocal":true)", true, AccessType::control},
        {"nulls", R"(,"isLocal":null,"accessType":null,"expiresAt":null,"simulatorID":null,"isPaused":null)",
         false, AccessType::viewOnly},
        {"unknown keys", R"(,"colour":"red","nested":{"a":[1]})", false, AccessType::viewOnly},
        {"lower-case id read", R"(,"followsAccessID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f")", false,
         AccessType::viewOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = decodeAccessFile(fileWith(accessJson(c.extra)));
        // Has to be an ASSERT: the lines after it dereference the result, which holds no file when
        // decoding fails.
        ASSERT_TRUE(file.ok()) << file.error();
        ASSERT_EQ(file->accesses.size(), 1u);
        const Access& access = file->accesses[0];
        EXPECT_EQ(access.isLocal, c.isLocal);
        EXPECT_EQ(access.accessType, c.type);
        EXPECT_FALSE(access.isGuest);
        EXPECT_FALSE(access.isPaused);
        EXPECT_FALSE(access.expiresAt);
    }
}

TEST(AccessFile, OneBadValueFailsTheWholeFile) {
    const std::string good = accessJson();
    struct Case {
        const char* name;
        std::string json;
    };
    // Values are not converted: 1 is no Boolean and "true" in quotes is none either. A date with a
    // fraction is refused here although the encoder accepts such a time and shortens it. In the
    // case with two accesses the first is good, and the file is refused all the same.
    const Case cases[] = {
        {"unknown access type", fileWith(accessJson(R"(,"accessType":"admin")"))},
        {"number for a Boolean", fileWith(accessJson(R"(,"isLocal":1)"))},
        {"string for a Boolean", R"({"isSharing":"true"})"},
        {"number for a date", fileWith(accessJson(R"(,"expiresAt":1772357400)"))},
        {"fractional date", fileWith(accessJson(R"(,"expiresAt":"2026-03-01T09:30:00.5Z")"))},
        {"bad UUID", R"({"accesses":[{"id":"nope","name":"a","token":"t"}]})"},
        {"missing token", std::string(R"({"accesses":[{"id":")") + kID + R"(","name":"a"}]})"},
        {"null name", std::string(R"({"accesses":[{"id":")") + kID + R"(","name":null,"token":"t"}]})"},
        {"second access bad", fileWith(good + "," + accessJson(R"(,"isGuest":"no")"))},
        {"sign-in without isAgent",
         fileWith(good, std::string(R"([{"hash":"h","accessID":")") + kID + R"(","browserID":"b"}])")},
        {"accesses not a list", R"({"accesses":{}})"},
        {"not an object", "[]"},
        {"not JSON", "{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = decodeAccessFile(c.json);
        EXPECT_FALSE(file.ok());
    }
}

}  // namespace
}  // namespace lumvane::access
