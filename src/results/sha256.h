// SHA-256 of a text (FIPS 180-4), as 64 lower-case hex digits: the digest a
// record keeps of its limits file.
#pragma once

#include <string>
#include <string_view>

namespace phylab::results {

std::string sha256_hex(std::string_view bytes);

}  // namespace phylab::results
