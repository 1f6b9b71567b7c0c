// UTF-8 and UTF-16, both ways: paths live as UTF-16 in the module and as UTF-8 in documents.
#pragma once

#include <string>
#include <string_view>

namespace varnolith {

// [any-thread] Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF) into UTF-16;
// false, with `out` unchanged, for anything else. Allocates.
bool utf8ToUtf16(std::string_view text, std::u16string& out);
// [any-thread] UTF-16 into UTF-8; an unpaired surrogate becomes U+FFFD. Allocates.
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace varnolith
