#include "core/rdn.hpp"

namespace velmora {

namespace {

// Length of the relative distinguished name at the start of `dn`: up to the
// first comma that no backslash escapes.
size_t rdn_length(std::string_view dn) {
    size_t i = 0;
    while (i < dn.size() && dn[i] != ',') i += dn[i] == '\\' ? 2 : 1;
    return i < dn.size() ? i : dn.size();
}

// The value of `rdn` when it is of `type` ("CN="), up to its first comma.
std::optional<std::string_view> value_of(std::string_view rdn, std::string_view type) {
    if (!rdn.starts_with(type)) return std::nullopt;
    std::string_view value = rdn.substr(type.size());
    value = value.substr(0, value.find(','));
    if (value.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<CommonNameAndUnit> first_common_name_and_unit(std::string_view dn) {
    while (!dn.empty()) {
        const size_t length = rdn_length(dn);
        const std::string_view rdn = dn.substr(0, length);
        dn.remove_prefix(length < dn.size() ? length + 1 : length);
        std::optional<std::string_view> cn = value_of(rdn, "CN=");
        if (!cn) continue;
        std::optional<std::string_view> ou = value_of(dn.substr(0, rdn_length(dn)), "OU=");
        if (ou) return CommonNameAndUnit{*cn, *ou};
    }
    return std::nullopt;
}

}  // namespace velmora
