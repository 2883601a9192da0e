/*
 * Reads the credential pool line by line. Comment and blank lines are skipped, every other line is
 * split into key and secret and checked, and the first bad line rejects the whole file.
 */
#include "services/maker_service/credential_file.h"


#include "maker/maker_protocol.h"
#include "text/file_io.h"

namespace shelf {

namespace {

constexpr std::string_view BLANKS = " \t\r";

}  // namespace

CredentialFileLoad parse_credential_file(std::string_view bytes) {
    CredentialFileLoad result;
    // Counts every line from 1, blank and comment lines included, so the error names the line as
    // an editor shows it.
    std::size_t line_number = 0;
    while (!bytes.empty()) {
        ++line_number;
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // A final '\n' ends the loop without an extra empty line, and the "\r" in BLANKS drops the
        // carriage return of CRLF files.
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);

        const std::size_t first = line.find_first_not_of(BLANKS);
        if (first == std::string_view::npos || line[first] == '#') continue;
        line = line.substr(first, line.find_last_not_of(BLANKS) - first + 1);

        const std::size_t gap = line.find_first_of(BLANKS);
        ApiCredential credential;
        if (gap != std::string_view::npos) {
            credential.key = std::string(line.substr(0, gap));
            // The secret runs from the first non-blank after the gap to the line's end; a line of
            // one word leaves both fields empty for the check.
            credential.secret = std::string(line.substr(line.find_first_not_of(BLANKS, gap)));
        }
        if (!is_valid_credential(credential)) {
            // All or nothing: the credentials read so far are dropped, and the message names only
            // the line number, never its content.
            result.pool.clear();
            result.error = "line " + std::to_string(line_number) +
                           ": expected an 8-character key and a 32-character secret "
                           "(letters and digits) separated by spaces";
            return result;
        }
        result.pool.push_back(std::move(credential));
    }
    return result;
}

CredentialFileLoad load_credential_file(const std::filesystem::path& path) {
    const std::optional<std::string> bytes = read_whole_file(path);
    if (!bytes) return {{}, "cannot read credentials file " + path.string()};
    CredentialFileLoad result = parse_credential_file(*bytes);
    if (!result.ok()) result.error = path.string() + ", " + result.error;
    return result;
}

}  // namespace shelf
