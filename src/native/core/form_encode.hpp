// application/x-www-form-urlencoded, the encoding of HTML forms and of URL
// query values: what cannot travel as it stands goes out as %XX of its bytes.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Keeps ASCII letters, digits and "_.-~", turns a blank into "+" and every
// other byte into "%" and two upper-case hexadecimal digits.
std::string form_url_encode(std::string_view bytes);

// The same without the "+" (a blank is "%20"), also keeping the characters
// of `safe`: one component of a URL.
std::string percent_encode(std::string_view bytes, std::string_view safe = "");

}  // namespace velmora
