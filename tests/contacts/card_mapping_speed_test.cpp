// The card mapping takes shortcuts when it classifies property names and TEL
// types; these cards hit the cases where a shortcut could differ from a plain
// case-insensitive comparison: mixed case, groups, near-miss names, quoted and
// listed TYPE values, bare 2.1 types, and every way of marking a preference.

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "contacts/store_internal.h"
#include "contacts/vcard.h"

namespace {

std::string text_of(const TextString& t) {
    return std::string(t.c_str(), size_t(t.length()));
}

// Every field the mapping fills, in one line.
std::string dump(const Contact& c) {
    std::string out = text_of(c.last_name) + "|" + text_of(c.first_name) + "|" +
                      text_of(c.middle_name) + "|" + text_of(c.suffix) + "|" + text_of(c.file_as) +
                      "|" + text_of(c.company) + "|" + text_of(c.department) + "|" +
                      text_of(c.job_title) + "|" + text_of(c.web_page) + "|" + text_of(c.birthday) +
                      "|" + text_of(c.anniversary) + "|" + text_of(c.spouse) + "|" +
                      text_of(c.children) + "|c:";
    for (int32_t k = 0; k < c.category_count; ++k) out += "[" + text_of(c.categories[k]) + "]";
    out += "|e:";
    for (int32_t k = 0; k < c.email_count; ++k) out += "[" + text_of(c.emails[k]) + "]";
    out += "|p:";
    for (int32_t k = 0; k < c.phone_count; ++k)
        out += "[" + std::to_string(c.phones[k].kind) + " " +
               std::to_string(c.phones[k].property_id) + " " + text_of(c.phones[k].number) + "]";
    if (c.phone_count) out += "|cur:" + std::to_string(c.current_phone);
    return out;
}

struct MappingCase {
    const char* body; // the lines between BEGIN and END
    const char* expected;
};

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
        std::string bytes = std::string("BEGIN:VCARD\n") + c.body + "END:VCARD\n";
        VcardFile file;
        parse_vcard_bytes(bytes.data(), int64_t(bytes.size()), file);
        ASSERT_EQ(file.cards.size(), 1u) << c.body;
        Contact record;
        fill_contact(file, file.cards[0], 7, record, record_texts(g_settings, g_language));
        EXPECT_EQ(dump(record), c.expected) << c.body;
    }
}

} // namespace
