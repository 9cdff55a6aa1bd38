// Every finding's rule: a stable, readable id for the kind of message it is,
// the same for the same words on every host, so that a config, a directive
// or code scanning can name it.
#pragma once

#include <string>

#include "bridge/prologue.h"

namespace webval::findings {

// The id of a message that the validator of `route` gave: the checker
// ("sgml/" for onsgmls, "html5/" for the Nu checker, "css/" for the CSS
// checker, also inside an HTML5 page, "webval/" for webval's own words),
// then the fixed words of the message's first clause (up to ". ", ": ", "; "
// or ", "), lower case and joined by "-", at most 64 characters: what it
// quotes and its numbers left out, and for the CSS checker the property a
// message begins with. `element "BLINK" undefined` is sgml/element-undefined,
// `Duplicate ID “x”.` html5/duplicate-id, `color: bad hex color "#12345": it
// takes 3, 4, 6 or 8 hex digits` css/bad-hex-color.
std::string RuleId(const Route& route, const std::string& message);

}  // namespace webval::findings
