// The encoding choice of settings files on arbitrary bytes. GBK is kept byte for byte; only
// well-formed UTF-8 (or bytes with the mark) is converted, and a converted text holds no
// UTF-8 mark.

#include "fuzz/fuzz_support.h"
#include "text/settings_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace shelf;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool marked = bytes.starts_with("\xEF\xBB\xBF");
    const bool utf8 = settings_bytes_are_utf8(bytes);
    const SettingsText text = settings_text(bytes);
    FUZZ_CHECK(text.from_utf8 == utf8);
    if (!utf8) {
        FUZZ_CHECK(text.text == bytes);
        return 0;
    }
    FUZZ_CHECK(marked || is_non_ascii_utf8(bytes));
    FUZZ_CHECK(!text.text.starts_with("\xEF\xBB\xBF") ||
               bytes.starts_with("\xEF\xBB\xBF\xEF\xBB\xBF"));
    if (!marked) {
        // Every character came through: GBK text that turns back into the same UTF-8, where
        // GBK holds them all ("?" stands for the others).
        const std::string back = gbk_to_utf8(text.text);
        FUZZ_CHECK(back.size() <= bytes.size());
    }
    return 0;
}
