// Every field of the field table, in cards of each version, through the
// editor's save on a real folder: read, change the one field, save, read
// again. The field reads back as changed, every other field as before, and
// every line but the field's own stays byte for byte.

#include <string>
#include <vector>

#include "contacts/contact_fields.h"
#include "contacts/store_internal.h"
#include "store_test_folder.h"

namespace {

struct BaseCard {
    const char* name;
    const char* card; // the whole file
};

// Full cards have a line for every field (each is rewritten); sparse ones lack
// most (each is added before END). The 2.1 cards name Windows-1251 on other
// lines, so an added line's UTF-8 must say what it is.
const BaseCard kBaseCards[] = {
    {"2.1 full",
     "BEGIN:VCARD\r\nVERSION:2.1\r\n"
     "N;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:=CF=E5=F2=F0=EE=E2;=C8=E2=E0=ED;Ivanovich;;"
     "Jr\r\n"
     "FN:Ivan Petrov\r\nORG:Acme;Sales\r\nTITLE:Clerk\r\nURL:http://a.example/\r\n"
     "NOTE;CHARSET=WINDOWS-1251:\xcf\xf0\xe8\xe2\xe5\xf2\r\n"
     "TEL;CELL;PREF:+7 111\r\nTEL;WORK;VOICE:+7 222\r\nEMAIL;INTERNET:ivan@a.example\r\n"
     "EMAIL;INTERNET:second@a.example\r\nCATEGORIES:Friends,Work\r\nX-SPOUSE:Olga\r\n"
     "BDAY:1970-01-02\r\nX-ANNIVERSARY:1995-06-07\r\nADR;HOME:;;Main St 1;Town;;12345;\r\n"
     "END:VCARD\r\n"},
    {"2.1 sparse", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Petrov;Ivan\r\n"
                   "NOTE;CHARSET=WINDOWS-1251:\xcf\xf0\xe8\xe2\xe5\xf2\r\nEND:VCARD\r\n"},
    {"3.0 full",
     "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane;Q;;PhD\nFN:Jane Doe\nORG:Widgets Inc.;R&D\n"
     "TITLE:Engineer\nURL:https://w.example/jane\nTEL;TYPE=CELL,pref:+1 555 0100\n"
     "item1.TEL;TYPE=HOME:+1 555 0101\nitem1.X-ABLabel:home\nEMAIL;TYPE=INTERNET:jane@w.example\n"
     "CATEGORIES:Colleagues\nX-SPOUSE:John\nBDAY:1980-03-04\nANNIVERSARY:2005-05-06\n"
     "NOTE:Line one\\nline two\nEND:VCARD\n"},
    {"3.0 sparse", "BEGIN:VCARD\nVERSION:3.0\nFN:Only Name\nNOTE:kept\nEND:VCARD\n"},
    {"4.0 full",
     "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Tanaka;Yuki;;;\r\nFN:Yuki Tanaka\r\nORG:Kaisha;Eigyo\r\n"
     "TITLE:Manager\r\nURL:https://k.example\r\nTEL;VALUE=uri;TYPE=cell:tel:+81-90-1\r\n"
     "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+81-3-2\r\nEMAIL;TYPE=work:yuki@k.example\r\n"
     "CATEGORIES:Clients,Tokyo\r\nX-SPOUSE:Aiko\r\nBDAY:--0607\r\nANNIVERSARY:20100101\r\n"
     "RELATED;TYPE=child;VALUE=text:Ren\r\nKIND:individual\r\nEND:VCARD\r\n"},
    {"4.0 sparse", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Solo\r\nKIND:individual\r\nEND:VCARD\r\n"},
};

// The new text every text field gets: not ASCII, not Windows-1252, not
// Windows-1251 alone.
const char kNewText[] = "Žofie Ж ü";

// The field's value in a record read with its texts in UTF-8.
std::string field_value(const Contact& c, const ContactField& field) {
    std::string out;
    switch (field.read) {
    case FieldRead::Categories:
        for (int32_t k = 0; k < c.category_count; ++k) out += text(c.categories[k]) + "|";
        return out;
    case FieldRead::Emails:
        for (int32_t k = 0; k < c.email_count; ++k) out += text(c.emails[k]) + "|";
        return out;
    case FieldRead::Phones:
        for (int32_t k = 0; k < c.phone_count; ++k)
            out += std::to_string(c.phones[k].property_id) + "=" + text(c.phones[k].number) + "|";
        return out;
    default:
        return text(c.*field.member);
    }
}

// Changes the field as a user would in the editor's copy of the card; returns
// the value it should read back as.
std::string change_field(Contact& c, const ContactField& field) {
    switch (field.read) {
    case FieldRead::Categories: {
        TextString* categories = allocate_categories(c, 2);
        assign(categories[0], "Семья");
        assign(categories[1], "Zürich");
        break;
    }
    case FieldRead::Emails:
        if (c.email_count == 0) allocate_emails(c, 1);
        assign(c.emails[0], "new@x.example");
        break;
    case FieldRead::Phones:
        if (c.phone_count == 0) {
            allocate_phones(c, 1)[0].property_id = kPhoneMobile;
        }
        assign(c.phones[0].number, "+44 20 7946 0000");
        break;
    default:
        assign(c.*field.member, kNewText);
        break;
    }
    return field_value(c, field);
}

// The property name of a physical line ("item1.TEL;TYPE=HOME:..." gives TEL).
std::string line_name(const std::string& line) {
    std::string name = line.substr(0, line.find_first_of(";:"));
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// The file's lines with their endings, without those of property `name`.
std::vector<std::string> lines_without(const std::string& bytes, const char* name) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        std::string line = bytes.substr(start, end - start);
        start = end;
        if (strcasecmp(line_name(line).c_str(), name) != 0) out.push_back(line);
    }
    return out;
}

class FieldRoundTrip : public StoreTest {};

TEST_F(FieldRoundTrip, EachFieldChangesAloneInEveryVersion) {
    for (const BaseCard& base : kBaseCards) {
        for (const ContactField& field : kContactFields) {
            SCOPED_TRACE(std::string(base.name) + ", field %" + field.letter);
            TempFolder one;
            one.write("a.vcf", base.card);
            LoadedCards cards = load_folder(one);
            ASSERT_EQ(cards.size(), 1u);
            const uint32_t oid = cards[0].oid;
            Contact before, after;
            ASSERT_EQ(read_contact_utf8(oid, before, record_texts(g_settings, g_language)),
                      kStoreOk);
            ASSERT_EQ(read_contact_utf8(oid, after, record_texts(g_settings, g_language)),
                      kStoreOk);
            const std::string wanted = change_field(after, field);
            ASSERT_NE(wanted, field_value(before, field));

            ASSERT_GE(store_save_contact(oid, before, after, 1), 0);
            const std::string written = one.read("a.vcf");
            Contact again;
            ASSERT_EQ(read_contact_utf8(oid, again, record_texts(g_settings, g_language)),
                      kStoreOk);
            close_store();
            if (!field_line_head(field, 21)) {
                // Read only: the save never writes it.
                EXPECT_EQ(written, base.card);
                continue;
            }
            EXPECT_EQ(field_value(again, field), wanted);
            for (const ContactField& other : kContactFields) {
                if (&other == &field) continue;
                EXPECT_EQ(field_value(again, other), field_value(before, other))
                    << "field %" << other.letter;
            }
            EXPECT_EQ(lines_without(written, field.property),
                      lines_without(base.card, field.property));
        }
    }
}

} // namespace
