/*
 * Writes the item list as an XML spreadsheet workbook. format_spreadsheet builds the whole
 * document in memory: a fixed preamble with one text style, a header row, one row per entry, then
 * the closing tags. Each GBK field goes through xml_text before add_row places it in a cell.
 * write_spreadsheet hands those bytes to a sibling ".part" file and renames it over the target.
 */
#include "app/spreadsheet_view.h"

#include <fstream>
#include <system_error>

#include "text/gbk_text.h"

namespace shelf {

namespace {

/// XML text of a GBK value; characters XML 1.0 cannot carry are left out.
std::string xml_text(std::string_view gbk) {
    // Escaping runs on the converted UTF-8, so GBK double-byte values can never be mistaken for
    // markup characters.
    const std::string utf8 = gbk_to_utf8(gbk);
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Carriage return, newline and tab become character references, so an XML reader keeps
        // them as written instead of normalising them.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\t':
                out += "&#9;";
                break;
            default:
                // Bytes from 0x20 up are kept, which covers printable ASCII and every byte of a
                // multi-byte UTF-8 sequence; the remaining control bytes are dropped, so "A\x01B"
                // becomes "AB".
                if (byte >= 0x20) out += c;
                break;
        }
    }
    return out;
}

void add_row(std::string& out, std::string_view a, std::string_view b, std::string_view c) {
    out += "   <Row>\n";
    // Cells are appended verbatim, so every value passed in must already be XML text.
    for (const std::string_view cell : {a, b, c}) {
        out += "    <Cell ss:StyleID=\"text\"><Data ss:Type=\"String\">";
        out += cell;
        out += "</Data></Cell>\n";
    }
    out += "   </Row>\n";
}

}  // namespace

std::string format_spreadsheet(const std::vector<ItemEntry>& entries) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<?mso-application progid=\"Excel.Sheet\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
        " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
        " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n"
        " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
        " <Styles>\n"
        "  <Style ss:ID=\"Default\" ss:Name=\"Normal\"/>\n"
        "  <Style ss:ID=\"text\"><NumberFormat ss:Format=\"@\"/></Style>\n"
        " </Styles>\n"
        " <Worksheet ss:Name=\"Sheet1\">\n"
        "  <Table>\n"
        "   <Column ss:Width=\"300\"/><Column ss:Width=\"70\"/><Column ss:Width=\"300\"/>\n";
    // The header literals contain no markup characters, so they skip xml_text.
    add_row(out, "宝贝名称", "宝贝价格", "宝贝地址");
    for (const ItemEntry& e : entries) {
        add_row(out, xml_text(e.name), xml_text(e.price), xml_text(e.address));
    }
    out += "  </Table>\n </Worksheet>\n</Workbook>\n";
    return out;
}

bool write_spreadsheet(const std::filesystem::path& file, const std::vector<ItemEntry>& entries) {
    const std::string bytes = format_spreadsheet(entries);
    std::filesystem::path temporary = file;
    // For "temp.xls" the bytes first go to "temp.xls.part"; the target is touched only by the
    // rename.
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Checking after close() also catches errors from the final flush; a half-written ".part"
        // is removed.
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    // The rename replaces an existing target in one step; if it fails, the ".part" is removed and
    // any older file stays as it was.
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace shelf
