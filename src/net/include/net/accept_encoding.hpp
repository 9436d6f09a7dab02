// How much a request's Accept-Encoding header wants each content coding of an answer: the codings
// it names with their q-values ("gzip;q=0.8"), "*" for every coding it leaves unnamed, and
// "identity" (no coding at all), which is acceptable unless the header rules it out.
#pragma once

#include <string_view>

namespace velmor::net {

// The weight of `coding` (compared without regard to ASCII case; "x-gzip" counts as "gzip") in
// thousandths, 0 to 1000: the q-value of its own entry, else that of "*", else 0; except that
// "identity" named by neither weighs 1, the least that is acceptable: plain bytes are always
// acceptable, and any coding the client names goes before them. A q-value that is not one of
// HTTP's (0 to 1 with at most three decimals) gives its entry 0, so a garbled header never makes
// an answer coded that the client did not clearly ask for.
int coding_weight(std::string_view accept_encoding, std::string_view coding);

}  // namespace velmor::net
