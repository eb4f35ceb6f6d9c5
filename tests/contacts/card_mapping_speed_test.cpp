// The card mapping takes shortcuts when it classifies property names and TEL
// types; these cards hit the cases where a shortcut could differ from a plain
// case-insensitive comparison: mixed case, groups, near-miss names, quoted and
// listed TYPE values, bare 2.1 types, and every way of marking a preference.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/code_point.h"
#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "contacts/store_internal.h"
#include "contacts/vcard.h"

namespace {

// Copied by length, not up to a terminator, so a zero byte inside a text would show in the
// comparison instead of ending it early.
std::string text_of(const TextString& t) {
    return std::string(t.c_str(), size_t(t.length()));
}

// Every field the mapping fills, in one line.
std::string dump(const Contact& c) {
    // The position tells the field: an empty one still leaves its bar, so a value that lands in
    // the wrong field changes the line. A card with nothing after the web page therefore runs on
    // as five bars before "c:", for birthday, anniversary, spouse, children and the list that
    // follows.
    std::string out = text_of(c.last_name) + "|" + text_of(c.first_name) + "|" +
                      text_of(c.middle_name) + "|" + text_of(c.suffix) + "|" + text_of(c.file_as) +
                      "|" + text_of(c.company) + "|" + text_of(c.department) + "|" +
                      text_of(c.job_title) + "|" + text_of(c.web_page) + "|" + text_of(c.birthday) +
                      "|" + text_of(c.anniversary) + "|" + text_of(c.spouse) + "|" +
                      text_of(c.children) + "|c:";
    // Lists are bracketed entry by entry, so one category "Two more" and two categories "Two" and
    // "more" give different lines.
    for (int32_t k = 0; k < c.category_count; ++k) out += "[" + text_of(c.categories[k]) + "]";
    out += "|e:";
    for (int32_t k = 0; k < c.email_count; ++k) out += "[" + text_of(c.emails[k]) + "]";
    out += "|p:";
    // A phone prints as kind, property id and number. In the expected lines kind 0 is a cell
    // phone, 1 work, 2 home, 3 car, 4 pager, 5 fax and 6 a number without a known type. A
    // preferred phone has its id negated, as in "[0 -9830431 3]" for TEL;CELL;PREF:3.
    for (int32_t k = 0; k < c.phone_count; ++k)
        out += "[" + std::to_string(c.phones[k].kind) + " " +
               std::to_string(c.phones[k].property_id) + " " + text_of(c.phones[k].number) + "]";
    // The index of the current phone has a meaning only when there are phones, so it is left out
    // for a card without any.
    if (c.phone_count) out += "|cur:" + std::to_string(c.current_phone);
    return out;
}

struct MappingCase {
    // Must end with a line break, because the END line is appended directly behind it.
    const char* body; // the lines between BEGIN and END
    // Phones are expected in the order of their ids, without regard to the sign, not in card
    // order. In the long TEL case the first two WORK numbers, 8 and 9, take the two work ids; the
    // third, 10, keeps kind 1 but gets an id from the overflow range that starts at 16777247 and
    // rises by 65536 per number. CELLS and VOICE end as kind 6, while iphone and Mobile count as
    // cell phones.
    const char* expected;
};

// Besides the names, the rows pin down which value wins. N drops its fourth component, so
// "Doe;John;Q;Dr;Jr" loses "Dr". The Evolution file-as name beats FN, and the first anniversary
// beats a later one. Empty e-mails are skipped and a fourth filled one is dropped. A comma
// separates categories even when escaped, so "One,Two\, more" gives three. For preferences,
// PREF="1" beats 2 and 3, PREF=0 does not win, and X-PREF or PREFS mark nothing.
const MappingCase kCases[] = {
    // Names in any case; near-miss names are ignored.
    {"VERSION:3.0\nn:Doe;John;Q;Dr;Jr\nfn:John Doe\nNX:Bad;Name\nFNX:No\nORg:Acme;Sales\n"
     "TiTlE:Boss\nurl:http://a.example\nUrls:http://b.example\nTITLES:No\n",
     "Doe|John|Q|Jr|John Doe|Acme|Sales|Boss|http://a.example|||||c:|e:|p:"},
    {"VERSION:3.0\nN:Doe;Jane\nFN:Jane\nx-evolution-file-as:Doe, Jane\nX-EVOLUTION-FILE-A:No\n",
     "Doe|Jane|||Doe, Jane|||||||||c:|e:|p:"},
    {"VERSION:3.0\nN:A;B\nemail:one@x\nEMAIL;TYPE=INTERNET:\nEmail:two@x\nEMAILS:no@x\n"
     "EMAIL:three@x\nEMAIL:four@x\n",
     "A|B||||||||||||c:|e:[one@x][two@x][three@x]|p:"},
    {"VERSION:3.0\nN:A;B\ncategories:One,Two\\, more\nCATEGORIE:No\nCATEGORIES:Three\n",
     "A|B||||||||||||c:[One][Two][more][Three]|e:|p:"},
    // Dates and relations under every name the mapping reads.
    {"VERSION:3.0\nN:A;B\nbday:1980-02-03\nx-anniversary:2001-05-06\nANNIVERSARY:2002-01-01\n",
     "A|B||||||||02/03/80|05/06/01|||c:|e:|p:"},
    {"VERSION:3.0\nN:A;B\nX-EVOLUTION-ANNIVERSARY:2003-07-08\nX-EVOLUTION-ANNIVERSAR:2004-01-01\n",
     "A|B|||||||||07/08/03|||c:|e:|p:"},
    {"VERSION:3.0\nN:A;B\nitem1.X-ABDATE:2005-09-10\nITEM1.x-ablabel:_$!<Anniversary>!$_\n"
     "item2.X-ABRELATEDNAMES:Kid One\nitem2.X-ABLABEL:_$!<Child>!$_\n"
     "item3.x-abrelatednames:Pat\nitem3.X-ABLabel:_$!<Spouse>!$_\n",
     "A|B|||||||||09/10/05|Pat|Kid One|c:|e:|p:"},
    {"VERSION:4.0\nN:A;B\nrelated;type=child:Kid A\nRELATED;TYPE=\"friend,child\":Kid B\n"
     "RELATED;TYPE=spouse:Sam\nx-spouse:Other\n",
     "A|B||||||||||Sam|Kid A, Kid B|c:|e:|p:"},
    {"VERSION:4.0\nN:A;B\nRELATED;TYPE=\"friend\",\"child\":Kid C\n"
     "RELATED;TYPE=\"co-worker\",\"spouse\":Sam\n",
     "A|B||||||||||Sam|Kid C|c:|e:|p:"},
    {"VERSION:3.0\nN:A;B\nX-EVOLUTION-SPOUSE:Evo\nX-SPOUSE:Later\n", "A|B||||||||||Evo||c:|e:|p:"},
    // TEL types: listed, quoted, bare, mixed case, and names that only look like types.
    {"VERSION:3.0\nN:A;B\ntel;type=work,fax:1\nTEL;TYPE=\"home,fax\":2\nTel;Type=CELL:3\n"
     "TEL;TYPE=iphone:4\nTEL;TYPE=Mobile:5\nTEL;TYPE=pager:6\nTEL;TYPE=car:7\n"
     "TEL;TYPE=WORK:8\nTEL;TYPE=work,voice:9\nTEL;TYPE=WORK:10\nTEL;TYPE=HOME:11\n"
     "TEL;TYPE=home:12\nTEL;TYPE=HOME:13\nTEL:14\nTEL;TYPE=CELLS:15\nTEL;TYPE=VOICE:16\n",
     "A|B||||||||||||c:|e:|p:[0 9830431 3][1 9895967 8][2 10027039 11][1 9961503 9][2 10092575 "
     "12][3 10354719 7][4 10420255 6][5 10158111 1][5 10223647 2][0 16777247 4][0 16842783 5][1 "
     "16908319 10][2 16973855 13][6 17039391 14][6 17104927 15][6 17170463 16]|cur:0"},
    {"VERSION:2.1\nN:A;B\nTEL;WORK;FAX:1\nTEL;HOME;VOICE:2\nTEL;CELL;PREF:3\nTEL;X-CELL:4\n"
     "TEL;\"CAR\":5\nTEL;TYPE=\"pager\";HOME:6\nTEL;=fax:7\n",
     "A|B||||||||||||c:|e:|p:[0 -9830431 3][2 10027039 2][3 10354719 5][4 10420255 6][5 10158111 "
     "1][5 10223647 7][6 16777247 4]|cur:0"},
    {"VERSION:3.0\nN:A;B\nTEL:1\nTEL:2\nTEL:3\nTEL:4\nTEL:5\nTEL:6\nTEL;TYPE=FAX:7\n",
     "A|B||||||||||||c:|e:|p:[5 10223647 7][6 16777247 1][6 16842783 2][6 16908319 3][6 16973855 "
     "4][6 17039391 5][6 17104927 6]|cur:0"},
    // Preference marks: PREF=n, TYPE=pref, bare PREF, odd values; the lowest rank wins.
    {"VERSION:4.0\nN:A;B\nTEL;TYPE=work;PREF=3:tel:+1 1\nTEL;TYPE=home;pref=2:tel:+1 2\n"
     "TEL;TYPE=cell;PREF=\"1\":+1 3\nTEL;TYPE=car;PREF=0:+1 4\n",
     "A|B||||||||||||c:|e:|p:[0 -9830431 +1 3][1 9895967 +1 1][2 10027039 +1 2][3 10354719 +1 "
     "4]|cur:0"},
    {"VERSION:3.0\nN:A;B\nTEL;TYPE=WORK:1\nTEL;TYPE=CELL,PREF:2\nTEL;TYPE=\"HOME\",\"pref\":3\n",
     "A|B||||||||||||c:|e:|p:[0 -9830431 2][1 9895967 1][2 10027039 3]|cur:0"},
    {"VERSION:3.0\nN:A;B\nTEL;TYPE=WORK;X-PREF=1:1\nTEL;PREFS:2\nTEL;TYPE=\"a;b\",fax:3\n"
     "TEL;TYPE=HOME:\nTEL;TYPE=HOME:TEL:\nitem1.TEL;type=cell:9\n",
     "A|B||||||||||||c:|e:|p:[0 9830431 9][1 9895967 1][5 10223647 3][6 16777247 2]|cur:0"},
};

TEST(CardMappingSpeed, EveryFieldAsAPlainComparisonReadsIt) {
    for (const MappingCase& c : kCases) {
        // The cases leave out the frame, which is the same for all of them; lines end in a bare
        // line feed here, and the byte cases below cover the other line ends.
        std::string bytes = std::string("BEGIN:VCARD\n") + c.body + "END:VCARD\n";
        // File and record are new for each case, so a field the mapping fails to set shows as
        // empty and not as the value of the card before.
        VcardFile file;
        parse_vcard_bytes(bytes.data(), int64_t(bytes.size()), file);
        // Fatal on purpose: without a card, reading cards[0] below would go out of bounds. It also
        // ends the whole test, so later cases do not run.
        ASSERT_EQ(file.cards.size(), 1u) << c.body;
        Contact record;
        // This also builds the list, phone and search texts, but dump leaves them out; the byte
        // cases below compare those.
        fill_contact(file, file.cards[0], 7, record, record_texts(g_settings, g_language));
        EXPECT_EQ(dump(record), c.expected) << c.body;
    }
}

// The reading takes shortcuts for texts it knows to be well formed (a value
// without parameters in a file of valid UTF-8), for components without an
// escape and for parameter lists that cannot name an encoding. These files
// are the cases where a shortcut could read otherwise than decoding each value
// in full: Windows-1251 and invalid UTF-8, lines folded between and inside
// characters, quoted-printable, charsets, quoted parameters, escapes, texts
// over the limit, and the search text made of them.
struct ByteCase {
    // Holds the whole file, frame included, because line ends and a byte order mark before BEGIN
    // are part of what is tested. It is a std::string since some rows are put together at run time
    // from the long texts.
    std::string file;
    std::string expected;
};

// Adds the texts derived from the fields, so a value that is read correctly but folded, cut or
// joined wrongly still fails. The search text carries the words first and then the digits of each
// phone on a line of its own: "+7 916" becomes "7916".
std::string full_dump(const Contact& c) {
    return dump(c) + "|list:" + text_of(c.list_text) + "|phone:" + text_of(c.phone_text) +
           "|search:" + text_of(c.search_text) + "|letter:" + text_of(c.group_letter);
}

// Encoding is decided for the file as a whole when no charset is named. One stray \xFF makes the
// valid \xC3\xBC in the same file read as two characters, "Ã¼". The same happens when a fold
// splits a character, because the raw bytes around the line break are then not valid UTF-8. A
// charset parameter, or quoted-printable, is handled value by value; there the invalid byte =FF
// becomes the replacement character.
std::vector<ByteCase> byte_cases() {
    std::string long_name;
    for (int32_t k = 0; k < 130; ++k) long_name += "\xD0\xAF"; // Я, 260 bytes
    // One byte per character, so this shows the limits themselves: 254 bytes remain of the name
    // and 99 of the phone number.
    std::string long_ascii(300, 'x');
    // Cut at the limits without splitting a character: 127 of them, 254 bytes.
    std::string ya127, ya_folded127;
    // The search text is in lower case and needs its own expected copy. Both letters take two
    // bytes, so folding does not move the cut.
    for (int32_t k = 0; k < 127; ++k) ya127 += "Я", ya_folded127 += "я";
    // x99 is expected twice, in the phone entry and in the phone text made from it.
    const std::string x254(254, 'x'), x99(99, 'x');
    // The byte order mark stands in a literal of its own: directly before BEGIN, the escape \xBF
    // would take B and E as further hex digits. The row with Ann and Anna shows that a search word
    // is entered once, however many fields repeat it, and that a longer word such as "annabel"
    // does not hide its beginning "ann".
    return {
        {"BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=WINDOWS-1251:\xC8\xE2\xE0\xED\xEE\xE2;"
         "\xC8\xE2\xE0\xED\r\nFN:\xC8\xE2\xE0\xED \xC8\xE2\xE0\xED\xEE\xE2\r\nTEL;CELL:+7 916\r\n"
         "END:VCARD\r\n",
         "Иванов|Иван|||Иван Иванов|||||||||c:|e:|p:[0 9830431 +7 916]|cur:0|list:Иванов "
         "Иван|phone:: +7 916|search: иванов иван \n7916\n|letter:И"},
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller;J\xFF\r\nFN:M\xC3\xBCller\r\n"
         "ORG:Caf\xC3\xA9\r\nEMAIL:m\xFC@x.example\r\nEND:VCARD\r\n",
         "MÃ¼ller|Jÿ|||MÃ¼ller|CafÃ©||||||||c:|e:[mü@x.example]|p:|list:MÃ¼ller Jÿ|phone:|search: "
         "ma ller jy cafa mu x example \n|letter:M"},
        {"BEGIN:VCARD\nVERSION:4.0\nN:\xD0\x98\xD0\xB2\xD0\xB0\n \xD0\xBD\xD0\xBE\xD0\xB2;"
         "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80;;;\nFN:\xD0\x9F\xD1\x91\xD1\x82\xD1\x80\n  "
         "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xF0\x9F\x98\x80\nORG:\xE6\x9D\x8E\n "
         "\xE5\xB0\x8F\xE9\xBE\x8D\nEND:VCARD\n",
         "Иванов|Пётр|||Пётр Иванов 😀|李小龍||||||||c:|e:|p:|list:Иванов Пётр|phone:|search: "
         "иванов петр 李小龍 \n|letter:И"},
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nN:\xD0\x98\xD0\xB2\xD0\r\n \xB0\xD0\xBD;\xD0\x98\r\n"
         "FN:\xD0\x98\r\nEND:VCARD\r\n",
         "Ð˜Ð²Ð°Ð½|Ð˜|||Ð˜|||||||||c:|e:|p:|list:Ð˜Ð²Ð°Ð½ Ð˜|phone:|search: d \n|letter:D"},
        {"BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=98=D0=B2="
         "\r\n=D0=B0;Bad=FF\r\nFN;QUOTED-PRINTABLE:Caf=C3=A9 =\r\nNoir\r\n"
         "EMAIL;encoding=quoted-printable:a=40b.example\r\nTEL;WORK;ENCODING=QUOTED-PRINTABLE:"
         "=2B1 555\r\nEND:VCARD\r\n",
         "Ива|Bad�|||Café Noir|||||||||c:|e:[a@b.example]|p:[1 9895967 +1 555]|cur:0|list:Ива "
         "Bad�|phone:: +1 555|search: ива bad cafe noir a b example \n1555\n|letter:И"},
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo\r\nTEL;TYPE=\"work,voice\";X-NOTE=\"a;b:c\":+1 "
         "555 0100\r\nEMAIL;TYPE=\"INTERNET\":q@x.example\r\nTEL;TYPE=PAGER:tel:+1 555 0199\r\n"
         "TEL;VALUE=uri;TYPE=cell:TEL:+7-916\r\nTEL;TYPE=\"HOME\";X-TAG=G6q:456\r\nEND:VCARD\r\n",
         "Doe|Jo||||||||||||c:|e:[q@x.example]|p:[0 9830431 +7-916][1 9895967 +1 555 0100][2 "
         "10027039 456][4 10420255 +1 555 0199]|cur:0|list:Doe Jo|phone:: +7-916|search: doe jo q "
         "x example \n7916\n15550100\n456\n15550199\n|letter:D"},
        {"BEGIN:VCARD\nVERSION:3.0\nN:O\\;Brien;Pat\\,Q;;;Jr\\\\\nORG:Acme\\\\;R\\nD\\\n"
         "FN:Pat O'Brien\\\nTITLE:Boss\\: \\\"big\\\"\nEND:VCARD\n",
         "O;Brien|Pat,Q||Jr\\|Pat O'Brien\\|Acme\\|R\nD\\|Boss: \"big\"||||||c:|e:|p:|list:O;Brien "
         "Pat,Q|phone:|search: o brien pat q acme \n|letter:O"},
        {"\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB8\xD0\xBD;"
         "\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA\r\nTEL;TYPE=PAGER,PREF:123\r\nEND:VCARD\r\n",
         "Ёлкин|Ёжик||||||||||||c:|e:|p:[4 -10420255 123]|cur:0|list:Ёлкин Ёжик|phone:: "
         "123|search: елкин ежик \n123\n|letter:Е"},
        {"BEGIN:VCARD\nVERSION:3.0\nN;CHARSET=UTF-8:\xED\xA0\x80x;\xC0\xAFy\nFN:\xF4\x90\x80\x80"
         "\nEND:VCARD\n",
         "���x|��y|||ô�€€|||||||||c:|e:|p:|list:���x ��y|phone:|search: x y o \n|letter:�"},
        {"BEGIN:VCARD\nVERSION:3.0\nN:" + long_name + ";" + long_ascii + "\nFN:" + long_name +
             "\nTEL:" + long_ascii + "\nEND:VCARD\n",
         ya127 + "|" + x254 + "|||" + ya127 + "|||||||||c:|e:|p:[6 16777247 " + x99 +
             "]|cur:0|list:" + ya127 + " " + x254 + "|phone:: " + x99 + "|search: " + ya_folded127 +
             " " + x254 + " \n|letter:Я"},
        {"BEGIN:VCARD\nVERSION:3.0\nN:Ann;Anna;Annabel;;\nFN:ANNA ann\nORG:---\n"
         "EMAIL:Ann.Anna@x.example\nEMAIL:ann@x.example\nEND:VCARD\n",
         "Ann|Anna|Annabel||ANNA "
         "ann|---||||||||c:|e:[Ann.Anna@x.example][ann@x.example]|p:|list:Ann Anna "
         "Annabel|phone:|search: ann anna annabel x example \n|letter:A"},
        {"BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8:\xD0\x98\xD0\xB2;\xD0\xAF\n"
         "FN;CHARSET=ISO-8859-5:\xD0\xAF\nTEL;TYPE=HOME;CHARSET=utf-8:\xD0\xAF 1\nEND:VCARD\n",
         "Ив|Я|||аЏ|||||||||c:|e:|p:[2 10027039 Я 1]|cur:0|list:Ив Я|phone:: Я 1|search: ив я аџ "
         "\n1\n|letter:И"},
        {"BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:\nTEL:\nTEL:tel:\nEMAIL:\nORG:;Dept\nEND:VCARD\n",
         "||||||Dept|||||||c:|e:|p:|list:|phone:|search: \n|letter:"},
    };
}

TEST(CardMappingSpeed, TrickyBytesReadAsInFull) {
    for (const ByteCase& c : byte_cases()) {
        VcardFile file;
        parse_vcard_bytes(c.file.data(), int64_t(c.file.size()), file);
        ASSERT_EQ(file.cards.size(), 1u) << c.file;
        Contact record;
        // A local copy whose two formats are replaced, so the expected lines do not depend on the
        // formats in the settings.
        RecordTexts texts = record_texts(g_settings, g_language);
        // Gives "Doe Jo" with no trailing space when there is no middle name, "Ann Anna Annabel"
        // when there is one, and an empty text for a card without names.
        texts.list_format = "[%l ]%f[ %m]";
        // The expected phone text starts with the colon, as in ": +7 916"; a card without phones
        // has an empty one.
        texts.phone_format = "[%t: ]%p";
        fill_contact(file, file.cards[0], 7, record, texts);
        EXPECT_EQ(full_dump(record), c.expected) << c.file;
        // A value taken as written is what decoding it gives, and well formed.
        const VcardCard& card = file.cards[0];
        // The properties of all cards lie in one array of the file; a card owns the run of
        // property_count entries from first_property on.
        for (int32_t k = 0; k < card.property_count; ++k) {
            const VcardProperty& p = file.properties[size_t(card.first_property + k)];
            // Values that need decoding are already covered by the full dump; here the claim that
            // a value needs none is tested against the decoder.
            if (!property_value_as_written(file, p)) continue;
            // A span is a start and a length inside the file's text, so the length has to bound
            // the copy.
            const std::string written(span_text(file, p.value), size_t(p.value.length));
            std::string decoded;
            property_value_utf8(file, p, decoded);
            EXPECT_EQ(decoded, written) << c.file;
            // Needed beside the comparison, which would also pass if both ways handed on the same
            // malformed bytes.
            EXPECT_TRUE(is_valid_utf8(written.data(), int32_t(written.size()))) << written;
        }
    }
}

} // namespace
