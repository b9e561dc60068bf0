/*
 * Turns the stored JSON document into its two parts and back. Decoding starts from an empty
 * document and fills in the parts that are present, and failures come back as text, not as
 * exceptions. The accesses stay JSON text for their owner to check, while the activity becomes a
 * typed value.
 */
#include "core/StoredData.h"

#include "core/ActivityFileJson.h"

namespace lumvane::core {

using Json = nlohmann::json;

StoredData StoredData::empty(const AccessesCodec& codec) {
    return {codec.emptyJson, {}};
}

Result<StoredData, std::string> decodeStoredData(std::string_view bytes, const AccessesCodec& codec) {
    try {
        const Json document = Json::parse(bytes);
        if (!document.is_object())
            return Failure(std::string("the document is not a JSON object"));
        StoredData data = StoredData::empty(codec);
        if (const auto accesses = document.find("accesses");
            accesses != document.end() && !accesses->is_null()) {
            // The check sees this compact text, written anew with sorted keys, not the bytes as
            // they were stored.
            data.accessesJson = accesses->dump();
            if (codec.check) {
                if (auto problem = codec.check(data.accessesJson))
                    return Failure("\"accesses\": " + *problem);
            }
        }
        if (const auto activity = document.find("activity");
            activity != document.end() && !activity->is_null()) {
            data.activity = activityFromJson(*activity);
        }
        return data;
    } catch (const Json::parse_error& error) {
        // The parser's own message quotes the bytes it read, which may be secrets: only the place.
        return Failure("the data is not JSON (at byte " + std::to_string(error.byte) + ")");
    } catch (const StoredFormError& error) {
        return Failure(std::string(error.what()));
    } catch (const std::exception&) {
        return Failure(std::string("the data holds a value of an unexpected kind"));
    }
}

Result<std::string, std::string> encodeStoredData(const StoredData& data) {
    try {
        // Parsing nests the accesses as a JSON value, not as a quoted string; text that does not
        // parse throws and ends as a Failure.
        const Json document = {{"accesses", Json::parse(data.accessesJson)},
                               {"activity", activityToJson(data.activity)}};
        // With the strict handler dump() throws on text that is not UTF-8 instead of silently
        // replacing or dropping bytes.
        return document.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception& error) {
        return Failure(std::string(error.what()));
    }
}

}  // namespace lumvane::core
