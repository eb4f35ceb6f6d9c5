// Any template, phone mask and contact texts through expand_template and
// apply_phone_mask.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/template.h"

namespace {

// Takes at most 300 bytes, fewer once the input runs short, so late texts may be empty. The
// explicit length lets zero bytes through to assign_bytes.
void fill(FuzzedDataProvider& in, TextString& text) {
    std::string bytes = in.ConsumeRandomLengthString(300);
    assign_bytes(text, bytes.data(), static_cast<int32_t>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::string format = in.ConsumeRandomLengthString(4096);
    std::string mask = in.ConsumeRandomLengthString(400);
    // The mask is used twice: here as a setting that expand_template gets through template_texts,
    // and further down as a direct argument of apply_phone_mask.
    assign_bytes(g_settings.contact_phone_mask, mask.data(), static_cast<int32_t>(mask.size()));
    for (TextString& kind : g_language.phone_kind) fill(in, kind);

    Contact contact;
    TextString* texts[] = {&contact.first_name, &contact.middle_name, &contact.last_name,
                           &contact.file_as,    &contact.web_page,    &contact.company,
                           &contact.department, &contact.job_title,   &contact.children,
                           &contact.spouse,     &contact.anniversary, &contact.birthday,
                           &contact.suffix};
    for (TextString* text : texts)
        if (in.ConsumeBool()) fill(in, *text);
    // The fill runs only when the allocation returns a pointer, and its loop follows the count
    // stored in the contact instead of the number asked for.
    if (TextString* emails = allocate_emails(contact, in.ConsumeIntegralInRange<int32_t>(0, 3)))
        for (int32_t i = 0; i < contact.email_count; ++i) fill(in, emails[i]);
    if (TextString* categories =
            allocate_categories(contact, in.ConsumeIntegralInRange<int32_t>(0, 4)))
        for (int32_t i = 0; i < contact.category_count; ++i) fill(in, categories[i]);
    if (PhoneEntry* phones = allocate_phones(contact, in.ConsumeIntegralInRange<int32_t>(0, 12))) {
        for (int32_t i = 0; i < contact.phone_count; ++i) {
            phones[i].kind = in.ConsumeIntegral<uint8_t>(); // kinds beyond the table too
            phones[i].property_id = in.ConsumeIntegral<int32_t>();
            fill(in, phones[i].number);
        }
        contact.current_phone = in.ConsumeIntegral<int32_t>(); // any index, even outside
    }

    // Both forms agree and stay within the cap.
    TextString owned;
    expand_template(format.c_str(), contact, template_texts(g_settings, g_language), owned);
    // One element more than the cap, so a text of exactly k_template_capacity characters still has
    // room for its terminator.
    char buffer[k_template_capacity + 1];
    int32_t length =
        expand_template(format.c_str(), contact, template_texts(g_settings, g_language), buffer);
    // The range check must come before the next line, which uses length as an index into buffer.
    if (length < 0 || length > k_template_capacity) __builtin_trap();
    if (buffer[length] != 0) __builtin_trap();
    // The lengths are compared first, so memcmp reads no more than owned holds. An empty result
    // may have a null buffer, and the empty literal stands in for it.
    if (owned.length() != length ||
        std::memcmp(owned.buffer ? owned.buffer : "", buffer, static_cast<size_t>(length)) != 0)
        __builtin_trap();

    std::string number = in.ConsumeRandomLengthString(400);
    char output[k_phone_mask_size];
    apply_phone_mask(number.c_str(), mask.c_str(), output);
    // The terminator has to fit as well, so the longest text allowed is k_phone_mask_size - 1
    // characters.
    if (std::strlen(output) >= static_cast<size_t>(k_phone_mask_size)) __builtin_trap();
    // A null number and a null mask must both be accepted. The output is not examined here, only
    // that the calls return.
    apply_phone_mask(nullptr, mask.c_str(), output);
    apply_phone_mask(number.c_str(), nullptr, output);

    // These globals outlive the call, so they are cleared to keep one input's texts from reaching
    // the next run.
    clear(g_settings.contact_phone_mask);
    for (TextString& kind : g_language.phone_kind) clear(kind);
    return 0;
}
