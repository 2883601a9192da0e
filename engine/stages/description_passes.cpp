/*
 * Runs the two end-of-job passes over the whole package text: removing promotion tables, and
 * removing or re-targeting description hyperlinks. Both go through per_field, which cuts the text
 * at each quote placeholder and hands every piece to a regex replacement done by
 * replace_literally, so the placeholders and the row layout come back unchanged. The in-place
 * wrappers put a start and a done progress line around each pass.
 */
#include "engine/package_writer.h"
#include "engine/stages/description_detail.h"
#include "engine/stages/description_stage.h"
#include "engine/stages/description_texts.h"
#include "text/regex.h"
#include "text/time_text.h"

namespace shelf {

namespace {

namespace dt = description_texts;
using description_detail::replace_literally;

/// Runs `treat` on every piece between quote placeholders. The placeholders themselves are
/// kept, so the rows and their fields stay exactly where they were.
template <class Treat>
Text per_field(std::string_view package_text, Treat treat) {
    // Example: A, placeholder, B gives treat(A), then the placeholder, then treat(B). An empty
    // text, or one that ends in a placeholder, still calls treat once on an empty piece.
    Text out;
    out.reserve(package_text.size());
    std::size_t from = 0;
    while (true) {
        const std::size_t at = package_text.find(QUOTE_PLACEHOLDER, from);
        if (at == std::string_view::npos) {
            out += treat(package_text.substr(from));
            return out;
        }
        out += treat(package_text.substr(from, at - from));
        out += QUOTE_PLACEHOLDER;
        from = at + QUOTE_PLACEHOLDER.size();
    }
}

void log_pass_line(const PassContext& context, std::string_view line) {
    // Without a log sink the pass runs silently. Each line is prefixed with the time text taken
    // from the pass context's clock.
    if (context.log_line) context.log_line(log_time_text(context.clock) + Text(line));
}

}  // namespace

Text without_promotion_tables(std::string_view package_text) {
    // Each call compiles its own expressions: regex objects are not shared between threads.
    const PerlRegex table("<TABLE[\\s>][\\s\\S]*?</TABLE>");
    return per_field(package_text, [&table](std::string_view field) {
        return replace_literally(table, field, "");
    });
}

Text with_links_handled(std::string_view package_text, LinkHandling handling,
                        std::string_view replacement_link) {
    switch (handling) {
        case LinkHandling::remove: {
            // Only the tags are dropped, so the text between an opening and a closing anchor stays
            // in the field.
            const PerlRegex anchor_tags("<a(.+?)>|</a>");
            return per_field(package_text, [&anchor_tags](std::string_view field) {
                return replace_literally(anchor_tags, field, "");
            });
        }
        case LinkHandling::replace: {
            const PerlRegex quoted_href("href=\"\"([\\s\\S]*?)\"\"");
            // Example: href=""old"" becomes href="" + replacement_link + "". A "$" in the link is
            // copied as it is, because the replacement is taken literally.
            const Text attribute = "href=\"\"" + Text(replacement_link) + "\"\"";
            return per_field(package_text, [&quoted_href, &attribute](std::string_view field) {
                return replace_literally(quoted_href, field, attribute);
            });
        }
        case LinkHandling::keep:
            // keep, and any value the switch does not name, both return an unchanged copy of the
            // text.
            break;
    }
    return Text(package_text);
}

void strip_promotion_tables(Text& package_text, const PassContext& context) {
    log_pass_line(context, dt::TABLES_START);
    package_text = without_promotion_tables(package_text);
    log_pass_line(context, dt::TABLES_DONE);
}

void apply_link_handling(Text& package_text, LinkHandling handling, const Text& replacement_link,
                         const PassContext& context) {
    log_pass_line(context, dt::LINKS_START);
    package_text = with_links_handled(package_text, handling, replacement_link);
    log_pass_line(context, dt::LINKS_DONE);
}

}  // namespace shelf
