// Large card files read in pieces: which properties are dropped for their size
// (whatever the folding, line endings and encodings), that a piece boundary
// changes nothing, and the size at which --import refuses an export.

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "contacts/vcard.h"
#include "store_test_folder.h"
#include "tests/hostile/sparse_file.h"

namespace {

// A property value folded in lines of 75 bytes.
std::string folded(const std::string& head, int64_t bytes, const char* nl) {
    std::string out = head + std::string(40, 'A') + nl;
    for (int64_t done = 40; done < bytes; done += 74) out += " " + std::string(74, 'A') + nl;
    return out;
}

// A quoted-printable value in soft-broken lines that look like properties.
std::string quoted_printable(int64_t bytes) {
    std::string out = "NOTE;ENCODING=QUOTED-PRINTABLE:start=\r\n";
    for (int64_t done = 0; done < bytes; done += 20) out += "TEL;TYPE=CELL:999=\r\n";
    return out + "end\r\n";
}

std::vector<std::string> property_names(const VcardFile& file) {
    std::vector<std::string> names;
    for (const VcardProperty& p : file.properties)
        names.emplace_back(span_text(file, p.name), size_t(p.name.length));
    return names;
}

} // namespace

TEST(VcardStream, OnlyPropertiesOverTheirLimitAreDropped) {
    const int64_t limit = kVcardMaxLineBytes;
    struct Case {
        const char* what;
        std::string property;
        uint8_t dropped;
    } cases[] = {
        {"a line at the limit", "X-A:" + std::string(size_t(limit - 4), 'x') + "\r\n", 0},
        {"a line one over", "X-A:" + std::string(size_t(limit - 3), 'x') + "\r\n", 1},
        {"a line one over, bare LF", "X-A:" + std::string(size_t(limit - 3), 'x') + "\n", 1},
        {"a folded note", folded("NOTE:", 2 * limit, "\r\n"), 1},
        {"a folded note, bare LF", folded("NOTE:", 2 * limit, "\n"), 1},
        {"a folded note at the limit", folded("NOTE:", limit - 80, "\r\n"), 0},
        {"a quoted-printable note", quoted_printable(2 * limit), 1},
        {"a 2 MB photo on one line",
         "item2.photo;ENCODING=b:" + std::string(size_t(2 * limit), 'A') + "\r\n", 0},
        {"a folded 3 MB photo", folded("PHOTO;ENCODING=b;TYPE=JPEG:", 3 * limit, "\r\n"), 0},
    };
    // Padding makes every file large enough to be read in pieces.
    const std::string pad = "X-PAD:" + std::string(300 * 1024, 'p') + "\r\n";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempFolder f;
        std::string bytes = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;A;;;\r\n" + pad + k.property +
                            "TEL;TYPE=HOME:2\r\nEND:VCARD\r\n";
        f.write("a.vcf", bytes);
        int dir = open(f.path.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir, 0);
        VcardFile streamed, whole;
        ASSERT_EQ(read_vcard_file(dir, "a.vcf", streamed, nullptr), 0);
        close(dir);
        parse_vcard_bytes(bytes.data(), int64_t(bytes.size()), whole);

        EXPECT_EQ(streamed.raw == whole.raw, true); // pieces change nothing
        EXPECT_EQ(streamed.skipped_line, k.dropped);
        EXPECT_EQ(streamed.malformed, 0);
        ASSERT_EQ(streamed.cards.size(), 1u);
        std::vector<std::string> expected = {"N", "X-PAD"};
        if (!k.dropped) expected.push_back(property_names(whole)[2]);
        expected.push_back("TEL");
        EXPECT_EQ(property_names(streamed), expected);
        EXPECT_EQ(streamed.raw == bytes, !k.dropped);
    }
}

class ImportSize : public StoreTest {};

TEST_F(ImportSize, AnExportOf2GiBIsRefusedBeforeAnyOffsetCanOverflow) {
    // Refused from its size alone, without being read. (Reading one just under
    // the limit would take seconds; smaller exports are imported elsewhere.)
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:first\r\nN:;First;;;\r\n"
                             "END:VCARD\r\n";
    HostileFile export_file("export.vcf");
    ASSERT_TRUE(
        write_sparse(export_file.path, card, (int64_t(1) << 31) - 2 * int64_t(card.size()), card));
    EXPECT_EQ(import_vcards(export_file.path.c_str(), folder.path.c_str()), kStoreInvalid);
    EXPECT_TRUE(folder.names().empty());
}
