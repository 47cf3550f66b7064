/*
 * Turns the catalogue JSON into one flat list of checked video records. ReadCatalogue walks the
 * grade keys in table order, then the lists under each key, then their entries, and puts every id
 * through IsSafeFileStem and a duplicate check before it keeps the record. A bad entry costs a
 * warning and is skipped, while an unusable file or an empty result sets the error text.
 * StableHash works on its own and shares no state with the reading.
 */
#include "Catalogue.h"

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <set>
#include <utility>

namespace art {
namespace {

constexpr std::array<std::pair<std::string_view, int>, 3> kGrades{
    {{"one", 1}, {"two", 2}, {"three", 3}}};

// A missing field and one of another type both come back empty. An empty id gets the record
// rejected later, but an empty type or title is kept without a warning.
std::string TextField(const nlohmann::json& record, const char* name) {
    const auto found = record.find(name);
    if (found == record.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

} // namespace

CatalogueRead ReadCatalogue(const std::string& path) {
    CatalogueRead read;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        read.error = "cannot open " + path;
        return read;
    }
    // The final false turns parse exceptions off, so a syntax error yields a discarded value that
    // the next check catches.
    const nlohmann::json root = nlohmann::json::parse(file, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        read.error = path + " is not a JSON object";
        return read;
    }

    std::set<std::string> seen;
    for (const auto& [gradeKey, grade] : kGrades) {
        const auto gradeEntry = root.find(std::string(gradeKey));
        if (gradeEntry == root.end()) continue;
        if (!gradeEntry->is_object()) {
            read.warnings.push_back(std::string(gradeKey) + " is not an object");
            continue;
        }
        // Lists are taken in key order, which nlohmann keeps sorted: the output does not
        // depend on how the file happens to be laid out.
        for (const auto& [listKey, list] : gradeEntry->items()) {
            if (!list.is_array()) {
                read.warnings.push_back(std::string(gradeKey) + "." + listKey + " is not a list");
                continue;
            }
            for (size_t index = 0; index < list.size(); ++index) {
                const nlohmann::json& entry = list[index];
                const std::string where =
                    std::string(gradeKey) + "." + listKey + "[" + std::to_string(index) + "]";
                if (!entry.is_object()) {
                    read.warnings.push_back(where + " is not an object");
                    continue;
                }
                VideoRecord record{TextField(entry, "id"), TextField(entry, "type"),
                                   TextField(entry, "title"), grade};
                if (!IsSafeFileStem(record.id)) {
                    read.warnings.push_back(where + " has no usable id");
                    continue;
                }
                // The set spans all grades, so the first record met keeps the id: a repeat under
                // "two" loses to one under "one".
                if (!seen.insert(record.id).second) {
                    read.warnings.push_back(where + " repeats id " + record.id);
                    continue;
                }
                read.records.push_back(std::move(record));
            }
        }
    }
    if (read.records.empty() && read.error.empty()) read.error = path + " holds no video records";
    return read;
}

bool IsSafeFileStem(std::string_view id) {
    if (id.empty() || id == "." || id == ".." || id.size() > 200) return false;
    for (char c : id) {
        // Without the cast, UTF-8 bytes above 0x7F would be negative where char is signed and
        // would count as control characters.
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

std::uint32_t StableHash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (char c : text) {
        // The cast stops a signed char from being sign-extended, which would flip the upper 24
        // bits and make the hash differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace art
