// Writes the large inputs of the readers that take records from scripts and
// other programs: megabytes of one record, many records or tags, deep
// nesting, long URI lists. They are made here instead of being kept in the
// repository, into <folder>/<target>/, and read once each by the targets with
// the input size cut raised (tests fuzz.<target>.large).
//
// Usage: kelvara_fuzz_large_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string repeated(const std::string &text, int count)
{
    std::string result;
    result.reserve(text.size() * std::size_t(count));
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

template <typename Make>
std::string joined(int count, Make make)
{
    std::string result;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            result += ',';
        result += make(i);
    }
    return result;
}

bool write(const std::filesystem::path &file, const std::string &bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

std::string quoted(const std::string &text) { return '"' + text + '"'; }

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string longText = repeated("Lorem ipsum dolor sit amet ", 160'000); // about 4 MiB
    const std::string deepArray = repeated("[", 100'000) + repeated("]", 100'000);
    bool written = true;

    const std::filesystem::path record = folder / "document_record";
    written &= write(record / "many-tags",
                     "{\"title\":\"Taxi\",\"tags\":[" + joined(100'000, [](int i) { return quoted("Tag " + std::to_string(i)); })
                         + "]}");
    written &= write(record / "long-texts", "{\"title\":" + quoted(longText) + ",\"reference\":" + quoted(longText)
                                                + ",\"notes\":" + quoted(longText + longText) + ",\"gross\":\"12.50\"}");
    written &= write(record / "many-tax-rows",
                     "{\"title\":\"Taxi\",\"taxDetails\":["
                         + joined(200'000, [](int i) { return "{\"percent\":" + std::to_string(i % 30) + ",\"value\":\"2.00\"}"; })
                         + "]}");
    written &= write(record / "deep", "{\"title\":\"Taxi\",\"tags\":" + deepArray + "}");

    const std::filesystem::path drop = folder / "drop_payload";
    written &= write(drop / "many-items.json",
                     "{\"apiVersion\":\"1.0\",\"creator\":\"Kelvara\",\"id\":\"abc123\",\"items\":["
                         + joined(100'000, [](int i) { return "{\"id\":\"x" + std::to_string(i) + "\",\"title\":\"Taxi\"}"; })
                         + "],\"type\":\"kelvara\"}");
    written &= write(drop / "many-items.plist",
                     "<plist version=\"1.0\"><array><dict><key>id</key><string>a</string><key>items</key><array>"
                         + repeated("<dict><key>id</key><string>b</string><key>title</key><string>Taxi</string></dict>", 50'000)
                         + "</array></dict></array></plist>");
    written &= write(drop / "deep.json", "{\"items\":" + deepArray + ",\"type\":\"kelvara\"}");
    written &= write(drop / "deep.plist",
                     "<plist version=\"1.0\">" + repeated("<array>", 50'000) + repeated("</array>", 50'000) + "</plist>");

    // The pasteboard target's parts are separated by NUL bytes: URI list,
    // this application's records, a browser's link, plain text, a property
    // list of another program's transactions, a copied document's coded form.
    const std::string uris = repeated("file:///tmp/a.pdf\r\nhttps://example.com/b\r\n", 100'000);
    const std::string records =
        "[" + joined(50'000, [](int i) { return "{\"id\":\"x" + std::to_string(i) + "\",\"title\":\"Taxi\"}"; }) + "]";
    const std::string transactions = "<plist version=\"1.0\"><dict><key>transactions</key><array>"
        + repeated("<dict><key>name</key><string>Shop</string><key>amount</key><real>-12.5</real></dict>", 50'000)
        + "</array></dict></plist>";
    std::string parts = uris;
    for (const std::string &part : {records, uris, longText, transactions, records})
        parts += std::string(1, '\0') + part;
    written &= write(folder / "pasteboard_items" / "large.bin", parts);
    written &= write(folder / "pasteboard_items" / "deep.bin",
                     std::string(1, '\0') + deepArray + std::string(4, '\0') + repeated("<array>", 50'000)
                         + std::string(1, '\0') + deepArray);

    // The desktop's search: terms one a line.
    const std::filesystem::path search = folder / "desktop_search_query";
    written &= write(search / "word-of-a-mebibyte", repeated("a", 1024 * 1024));
    written &= write(search / "768-kib-of-words", repeated("hotel muller acme zimmer ", 768 * 1024 / 25));
    written &= write(search / "thousands-of-terms", repeated("ab\n", 50'000));

    if (!written) {
        std::fprintf(stderr, "cannot write the seeds into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
