#pragma once

// The data package file: one CSV file in the seller tool's 4.X or 5.X dialect, GBK bytes,
// CR LF line ends, no byte-order mark.
//
// While a job runs, rows accumulate in its package text with the quote of every quoted field
// written as the placeholder "|*|", so that the description passes can tell field quotes
// from the doubled quotes inside a description. Writing the file turns every placeholder into
// a double quote and puts the dialect's header in front.
//
// Every field is kept well formed whatever its content: a "|*" inside content (which would
// otherwise turn into a stray quote) becomes "|＊", a byte that starts a double-byte character
// without a valid second byte becomes "?", quotes that no producer doubled are doubled, a lone
// quote in a producer-escaped field gets its partner, and an unquoted field that holds a
// quote, a comma or a line break is quoted.

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "config/options.h"
#include "engine/item_record.h"
#include "text/gbk_text.h"

namespace shelf {

inline constexpr std::string_view QUOTE_PLACEHOLDER = "|*|";
inline constexpr std::size_t PACKAGE_FIELDS_V4 = 46;
inline constexpr std::size_t PACKAGE_FIELDS_V5 = 49;

/// The header lines of the dialect, each ended by CR LF (one line for 4.X, three for 5.X).
Text package_header(PackageFormat format);

/// One row in the package-text form (placeholders for field quotes), ended by CR LF.
/// `mall_item_host` is the host of the mall's item pages (4.X link column).
Text package_row(const ItemRecord& record, PackageFormat format, std::string_view mall_item_host);

/// The bytes of the file: the header of `format`, then `package_text` with every placeholder
/// turned into a double quote.
Text package_file_text(std::string_view package_text, PackageFormat format);

/// The dialect of a package file: the one whose header it begins with; nullopt for a file that
/// is no package.
std::optional<PackageFormat> package_format_of(std::string_view file_text);

/// The rows of a package file (those with an item id) read back into records (title, price,
/// SKUs, descriptions, selling point, aliases, property values and id; the rest stays empty),
/// texts in the record's form; none when the text is no package.
std::vector<ItemRecord> package_records(std::string_view file_text);

/// The item ids (the num_id column) of the rows of a package file in `format`, in file order.
std::vector<Text> package_item_ids(std::string_view file_text, PackageFormat format);

/// One row of a package file: its item id and where its bytes are (line end included).
struct PackageRowSpan {
    Text item_id;
    std::size_t begin = 0;
    std::size_t end = 0;
};
/// The rows of a package file in `format`, in file order (none when it is no such package).
std::vector<PackageRowSpan> package_row_spans(std::string_view file_text, PackageFormat format);
/// The title and price a row of a package file carries, by its item id.
struct PackageRowText {
    Text item_id;
    Text title;
    Text price;
};
/// The title and price of every row of a package file in `format`, in file order.
std::vector<PackageRowText> package_row_texts(std::string_view file_text, PackageFormat format);
/// The package file without the rows of the items `item_ids`: the rest byte for byte.
Text package_file_text_without(std::string_view file_text, PackageFormat format,
                               const std::set<Text>& item_ids);
/// A package file in `format` (`existing`, header included) with the rows of `package_text`
/// (package-text form) after its own rows.
Text appended_package_file_text(std::string_view existing, std::string_view package_text,
                                PackageFormat format);

/// Writes the file through a temporary name and a rename, so that a failure never leaves a
/// partial file in place of a good one. False when the file could not be written.
bool write_package_file(const std::filesystem::path& csv_path, std::string_view file_text);

/// Content of a quoted field, made safe: see the header comment. `producer_escaped` is true
/// for the fields whose producers double their quotes (title, descriptions).
Text quoted_field_content(std::string_view content, bool producer_escaped);

/// Picture column entries. `name` is the 32-character file name without ".tbi".
/// A main picture at `position` (from 0) among the main pictures.
Text main_picture_entry(std::string_view name, int position, PackageFormat format);
/// A sales-value picture for the value `pid_vid` (for example 1627207:28341).
Text sales_value_picture_entry(std::string_view name, std::string_view pid_vid,
                               PackageFormat format);

}  // namespace shelf
