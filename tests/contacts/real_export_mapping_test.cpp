// Cards as real exporters write them, read into contact records: which line
// of a repeated property counts, where a number without a usable type goes,
// and 2.1 type lists. Each card goes through a real folder and the store.

#include <string>

#include "config/settings.h"
#include "contacts/store_internal.h"
#include "contacts/vcard.h"
#include "store_test_folder.h"

namespace {

struct MappingCase {
    const char* name;
    const char* card;     // the whole file
    const char* expected; // describe() of the one record read
};

// The fields the cases look at: "N=last;first;middle;suffix ORG=company;
// department TEL=kind number, ..." with the kinds in their language texts,
// then the phone line of the current number (template "%t %p").
std::string describe(const Contact& c) {
    std::string out = "N=" + text(c.last_name) + ";" + text(c.first_name) + ";" +
                      text(c.middle_name) + ";" + text(c.suffix);
    out += " ORG=" + text(c.company) + ";" + text(c.department) + " TEL=";
    for (int32_t k = 0; k < c.phone_count; ++k) {
        if (k) out += ", ";
        const PhoneEntry& phone = c.phones[k];
        out += phone.kind < kPhoneKindCount ? text(g_language.phone_kind[phone.kind]) : "?";
        out += " " + text(phone.number);
        if (phone.property_id < 0) out += " (pref)";
    }
    return out + " LINE=" + text(c.phone_text);
}

const MappingCase kCases[] = {
    {"second N does not replace the first",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:First;Ann;;;\r\nFN:Ann First\r\nN:Second;Bob;;;\r\n"
     "END:VCARD\r\n",
     "N=First;Ann;; ORG=; TEL= LINE="},
    {"second ORG does not replace the first",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\nORG:Acme;Sales\r\nORG:Other\r\nEND:VCARD\r\n",
     "N=A;B;; ORG=Acme;Sales TEL= LINE="},
    {"untyped number after a mobile stays neutral",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\nTEL;TYPE=CELL:111\r\nTEL:222\r\nEND:VCARD\r\n",
     "N=A;B;; ORG=; TEL=Mobile 111, Phone 222 LINE=Mobile 111"},
    {"lone untyped number is neutral, not mobile",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\nTEL:222\r\nEND:VCARD\r\n",
     "N=A;B;; ORG=; TEL=Phone 222 LINE=Phone 222"},
    {"voice, main, other and unknown labels are neutral; voice with home is home",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\nTEL;TYPE=VOICE:1\r\nTEL;TYPE=MAIN:2\r\n"
     "TEL;TYPE=other:3\r\nTEL;TYPE=X-SATELLITE:4\r\nTEL;TYPE=VOICE,HOME:5\r\nEND:VCARD\r\n",
     "N=A;B;; ORG=; TEL=Home 5, Phone 1, Phone 2, Phone 3, Phone 4 LINE=Home 5"},
    {"bare 2.1 voice is neutral",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:A;B\r\nTEL;VOICE:1\r\nEND:VCARD\r\n",
     "N=A;B;; ORG=; TEL=Phone 1 LINE=Phone 1"},
    {"4.0 uri without a type is neutral",
     "BEGIN:VCARD\r\nVERSION:4.0\r\nN:C;D;;;\r\nTEL;VALUE=uri:tel:+1-2\r\nEND:VCARD\r\n",
     "N=C;D;; ORG=; TEL=Phone +1-2 LINE=Phone +1-2"},
    {"neutral number keeps its preferred mark",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\nTEL;TYPE=CELL:111\r\nTEL;TYPE=pref:222\r\n"
     "END:VCARD\r\n",
     "N=A;B;; ORG=; TEL=Mobile 111, Phone 222 (pref) LINE=Phone 222"},
    {"bare 2.1 comma list of types is split",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:A;B\r\nTEL;HOME,FAX:1\r\nTEL;FAX,WORK:2\r\n"
     "TEL;CELL,PREF:3\r\nEND:VCARD\r\n",
     "N=A;B;; ORG=; TEL=Mobile 3 (pref), Fax 2, Fax 1 LINE=Mobile 3"},
};

class RealExportMapping : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        assign(g_settings.contact_phone_format, "[%t %p]");
        const char* kinds[kPhoneKindCount] = {"Mobile", "Work", "Home", "Car",
                                              "Pager",  "Fax",  "Phone"};
        for (int32_t k = 0; k < kPhoneKindCount; ++k) assign(g_language.phone_kind[k], kinds[k]);
    }
    void TearDown() override {
        for (TextString& kind : g_language.phone_kind) clear(kind);
        StoreTest::TearDown();
    }
};

TEST_F(RealExportMapping, CardsReadAsTheirExportersMeant) {
    for (const MappingCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder one;
        one.write("a.vcf", c.card);
        LoadedCards cards = load_folder(one);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(describe(cards[0]), c.expected);
        close_store();
    }
}

} // namespace
