// Reading the RFC 4514 text form of a distinguished name ("CN=a,OU=b,C=TW").
#pragma once

#include <optional>
#include <string_view>

namespace velmora {

struct CommonNameAndUnit {
    std::string_view common_name;  // the CN value as written (escapes kept)
    std::string_view unit;         // the OU value as written
};

// The first relative distinguished name of `dn` that is a common name
// directly followed by an organisational unit. Names are split only at
// unescaped commas, so "CN=...,OU=..." inside another attribute's value
// never counts; each value runs up to the next comma.
std::optional<CommonNameAndUnit> first_common_name_and_unit(std::string_view dn);

}  // namespace velmora
